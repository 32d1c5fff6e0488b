// A table of sends that log in to aiosmtpd over TLS: each case starts the server with its own TLS
// mode and with some mechanisms left out of the AUTH list, and a delivered message is checked the
// same way whatever the login was. A case skips where aiosmtpd is missing.
#pragma once

#include "smtp_servers.h"
#include "test_ca.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <gtest/gtest.h>

// Case needs `tls` (SmtpServerProcess::Options::Tls) and `excluded` (the mechanisms left out).
template <typename Case>
class TlsLoginServerTest : public ::testing::TestWithParam<Case>
{
protected:
    // Call from SetUp: the server at `address` for `user`, who logs in with `secret` (a password,
    // or a bearer token where `secretIsToken`), and this process trusting its CA.
    void startServer(const char* address, const QString& user, const QString& secret, bool secretIsToken)
    {
        const Case& c = this->GetParam();
        login = startLoginServer(address, user, secret, [&](SmtpServerProcess::Options& options) {
            options.tls = c.tls;
            options.passwordIsToken = secretIsToken;
            options.excludedMechanisms = c.excluded;
        });
        if (!login.skip.isEmpty()) {
            GTEST_SKIP() << login.skip.toStdString();
        }
        ASSERT_TRUE(login.server) << login.why.toStdString();
        login.ca->trustInThisProcess();
    }

    // The one message the server saved came whole, under `user`'s login, over TLS.
    void expectDeliveredUnder(const QString& user)
    {
        ASSERT_TRUE(login.server->waitForMessages(1));
        const QJsonObject info = login.server->info(1);
        EXPECT_EQ(info[u"login"_qs].toString(), user);
        EXPECT_FALSE(info[u"tls"_qs].isNull());
        EXPECT_EQ(login.server->body(1), QByteArray("Hi Bob\r\n"));
    }

    LoginServer login;
};
