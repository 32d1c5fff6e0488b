// How long the client waits for what it is owed: a connect, and each reply of the server
// (RFC 5321 4.5.3.2). Every reply has a limit of its own, restarted by every command; the message
// has one for each block the socket takes, and one for the reply after its final ".". The send
// request carries them, with the RFC's values by default.
#pragma once

#include "smtp/SmtpWait.h"

#include <array>
#include <chrono>

class SmtpTimeLimits
{
public:
    using Duration = std::chrono::milliseconds;

    // The RFC's limits, and a connect that gives way to the next address after 5 s (a blackholed
    // IPv6 route must not cost every send half a minute).
    SmtpTimeLimits();

    Duration of(SmtpWait wait) const { return m_limits.at(static_cast<std::size_t>(wait)); }
    void set(SmtpWait wait, Duration limit) { m_limits.at(static_cast<std::size_t>(wait)) = limit; }

private:
    std::array<Duration, static_cast<std::size_t>(SmtpWait::Quit) + 1> m_limits;
};
