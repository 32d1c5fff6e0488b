// Where a send stands. Each step names what the client has sent last and whose reply it waits for;
// the window turns steps into status lines.
#pragma once

#include "smtp/SmtpWait.h"

#include <chrono>
#include <optional>
#include <string_view>

enum class SmtpStep {
    Idle,         // no send, or the last one has ended
    Resolving,    // looking the server's name up
    Connecting,   // the connect has started
    TlsHandshake, // the TLS handshake runs (at once on a TLS port, or after STARTTLS's 220)
    Greeting,     // connected; waiting for the server's 220
    Ehlo,         // EHLO sent
    StartTls,     // STARTTLS sent; waiting for its 220
    Helo,         // HELO sent
    Auth,         // AUTH sent, and the login's exchange under way
    MailFrom,     // MAIL FROM sent
    RcptTo,       // RCPT TO sent, one per recipient in turn
    Reset,        // RSET sent after some recipient was refused: the transaction is dropped
    Data,         // DATA sent; waiting for the 354
    Header,       // the 354 came: the message's header is being prepared
    Body,         // the message is going out, then waiting for the 250 after its end marker
    Quit,         // QUIT sent; waiting for the 221
};

// What each step waits for, how long by default, and how the time-out box names it. A step with two
// rows waits for the second once its last act is done (the last address is being tried, or every
// byte of the message is handed on). A step with no row waits for nothing of the server's: the
// resolver has time limits of its own. A new command is one row here.
struct SmtpStepRow
{
    SmtpStep step;
    SmtpWait wait;
    std::chrono::milliseconds limit; // as SmtpTimeLimits::Duration
    std::string_view name;
};

inline constexpr SmtpStepRow kSmtpSteps[] = {
    {SmtpStep::Connecting, SmtpWait::Connect, std::chrono::seconds(5), "the connection"},
    {SmtpStep::Connecting, SmtpWait::LastConnect, std::chrono::seconds(30), "the connection"},
    {SmtpStep::TlsHandshake, SmtpWait::TlsHandshake, std::chrono::minutes(1), "the TLS handshake"},
    {SmtpStep::Greeting, SmtpWait::Greeting, std::chrono::minutes(5), "the greeting"},
    {SmtpStep::Ehlo, SmtpWait::Ehlo, std::chrono::minutes(5), "EHLO"},
    {SmtpStep::StartTls, SmtpWait::StartTls, std::chrono::minutes(5), "STARTTLS"},
    {SmtpStep::Helo, SmtpWait::Helo, std::chrono::minutes(5), "HELO"},
    {SmtpStep::Auth, SmtpWait::Auth, std::chrono::minutes(5), "AUTH"},
    {SmtpStep::MailFrom, SmtpWait::MailFrom, std::chrono::minutes(5), "MAIL FROM"},
    {SmtpStep::RcptTo, SmtpWait::RcptTo, std::chrono::minutes(5), "RCPT TO"},
    // RSET is waited for as long as a RCPT; its silence ends the send with the refusals.
    {SmtpStep::Reset, SmtpWait::RcptTo, std::chrono::minutes(5), "RCPT TO"},
    {SmtpStep::Data, SmtpWait::Data, std::chrono::minutes(2), "DATA"},
    {SmtpStep::Header, SmtpWait::MessageBlock, std::chrono::minutes(3), "the message"},
    {SmtpStep::Body, SmtpWait::MessageBlock, std::chrono::minutes(3), "the message"},
    {SmtpStep::Body, SmtpWait::EndOfMessage, std::chrono::minutes(10), "the end of the message"},
    {SmtpStep::Quit, SmtpWait::Quit, std::chrono::minutes(2), "QUIT"},
};

// The first row of a wait: its default limit and its name.
constexpr const SmtpStepRow& smtpWaitRow(SmtpWait wait)
{
    for (const SmtpStepRow& row : kSmtpSteps) {
        if (row.wait == wait) {
            return row;
        }
    }
    throw "every wait has a row";
}

// What the client waits for in `step`; `lastActDone` picks a step's second row.
constexpr std::optional<SmtpWait> smtpWaitOf(SmtpStep step, bool lastActDone)
{
    std::optional<SmtpWait> wait;
    for (const SmtpStepRow& row : kSmtpSteps) {
        if (row.step == step && (!wait || lastActDone)) {
            wait = row.wait;
        }
    }
    return wait;
}

namespace smtp_step_checks {
// Rows that share a wait share its limit and its name, and every wait has a row.
constexpr bool rowsAgree()
{
    for (const SmtpStepRow& row : kSmtpSteps) {
        const SmtpStepRow& first = smtpWaitRow(row.wait);
        if (row.limit != first.limit || row.name != first.name) {
            return false;
        }
    }
    for (int wait = 0; wait <= static_cast<int>(SmtpWait::Quit); ++wait) {
        smtpWaitRow(static_cast<SmtpWait>(wait));
    }
    return true;
}
static_assert(rowsAgree());
} // namespace smtp_step_checks
