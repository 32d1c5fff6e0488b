// Names the cases of a table by their row's `name`, as GoogleTest wants them: letters, digits and
// underscores only.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>

struct RowName
{
    template <typename Row>
    std::string operator()(const ::testing::TestParamInfo<Row>& info) const
    {
        std::string name = info.param.name;
        for (char& c : name) {
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        }
        return name;
    }
};
