#include "smtp/SmtpTimeLimits.h"

using namespace std::chrono_literals;

SmtpTimeLimits::SmtpTimeLimits()
{
    set(SmtpWait::Connect, 5s);
    set(SmtpWait::LastConnect, 30s);
    set(SmtpWait::TlsHandshake, 1min);
    set(SmtpWait::Greeting, 5min);
    set(SmtpWait::Ehlo, 5min);
    set(SmtpWait::Helo, 5min);
    set(SmtpWait::StartTls, 5min);
    set(SmtpWait::Auth, 5min);
    set(SmtpWait::MailFrom, 5min);
    set(SmtpWait::RcptTo, 5min);
    set(SmtpWait::Data, 2min);
    set(SmtpWait::MessageBlock, 3min);
    set(SmtpWait::EndOfMessage, 10min);
    set(SmtpWait::Quit, 2min);
}
