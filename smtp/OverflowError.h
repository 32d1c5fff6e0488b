// Run-time error 6, "Overflow": a value does not fit the integer type it is converted to.
#pragma once

#include <stdexcept>

class OverflowError : public std::overflow_error
{
public:
    static constexpr int kNumber = 6;

    OverflowError()
        : std::overflow_error("Overflow")
    {
    }

    int number() const { return kNumber; }
};
