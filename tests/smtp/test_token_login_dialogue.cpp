// Logging in with an OAuth2 token against scripted servers over TLS: OAUTHBEARER before XOAUTH2,
// the exact lines on the wire (the token's forms shown as marks), a token too long for the AUTH
// line, the server's refusal in a 334 of base64 JSON answered as each mechanism wants, a 535 with no
// such 334, a 334 that is no base64, and a server that offers neither token mechanism. Across every
// row the token appears in no status line, box or outcome.
#include "smtp/LoginExchange.h"
#include "support/loopback_addresses.h"
#include "support/row_name.h"
#include "support/scripted_login_test.h"
#include "support/scripted_smtp_server.h"
#include "support/test_ca.h"
#include "support/session_recorder.h"

#include <gtest/gtest.h>

namespace {

using Kind = SmtpOutcome::Kind;

const char* const kAddress = loopback::kTokenLoginDialogue;
const QString kServer = loopback::withPort(kAddress);
const QString kUser = u"alice@example.org"_qs;
// A token with the characters that base64 and URLs treat specially.
const QByteArray kToken = "ya29.a0Af+token/with=signs";
const QByteArray kLongToken = QByteArray("eyJ0eXAiOiJKV1Qi.") + QByteArray(3000, 'x') + ".sig";

QByteArray xoauth2(const QByteArray& token)
{
    return ("user=" + kUser.toUtf8() + "\x01" "auth=Bearer " + token + "\x01\x01").toBase64();
}

QByteArray oauthbearer(const QByteArray& token)
{
    return ("n,a=" + kUser.toUtf8() + ",\x01" "host=" + QByteArray(kAddress) + "\x01" "port="
            + QByteArray::number(loopback::kPort) + "\x01" "auth=Bearer " + token + "\x01\x01")
        .toBase64();
}

// Replaces every form of a token with a mark, so nothing printed here shows it.
QString masked(QString text)
{
    for (const QByteArray& token : {kToken, kLongToken}) {
        text.replace(QString::fromLatin1(xoauth2(token)), u"<xoauth2>"_qs);
        text.replace(QString::fromLatin1(oauthbearer(token)), u"<oauthbearer>"_qs);
        text.replace(QString::fromLatin1(token), u"<token>"_qs);
    }
    return text;
}

bool showsToken(const QString& text)
{
    return masked(text) != text;
}

QByteArray json334(const char* json)
{
    return "S334 " + QByteArray(json).toBase64() + "\r\n";
}

// The rest of a send after the login: sender to QUIT.
const QList<QByteArray> kAfterLogin = {"C", "S250 ok\r\n", "C", "S250 ok\r\n", "C", "S354 go on\r\n", "D",
                                       "S250 queued\r\n", "C", "S221 bye\r\n"};

struct Row
{
    const char* name;
    QList<QByteArray> script;
    // What the client sent (decrypted) up to the login's end, with the marks of masked().
    QByteArray wire;
    Kind kind;
    QString tokenStatus = QString();
    QString tokenScope = QString();
    QByteArray token = kToken;
};

std::vector<Row> rows()
{
    const QByteArray ehlo = "EHLO [127.0.0.1]\r\n";
    const QByteArray mail = "MAIL FROM:<alice@example.org>\r\n";
    const QList<QByteArray> hello = {"T", "S220 ready\r\n", "C"};
    return {
        {"OAUTHBEARER where offered", hello + QList<QByteArray>{"S250-tls.test\r\n250 AUTH PLAIN XOAUTH2 OAUTHBEARER\r\n",
                                                                "C", "S235 2.7.0 ok\r\n"} + kAfterLogin,
         ehlo + "AUTH OAUTHBEARER <oauthbearer>\r\n" + mail, Kind::Sent},
        {"XOAUTH2 where OAUTHBEARER is not offered",
         hello + QList<QByteArray>{"S250-tls.test\r\n250 AUTH LOGIN PLAIN XOAUTH2\r\n", "C", "S235 ok\r\n"} + kAfterLogin,
         ehlo + "AUTH XOAUTH2 <xoauth2>\r\n" + mail, Kind::Sent},
        {"a token too long for the AUTH line goes after an empty 334",
         hello + QList<QByteArray>{"S250-tls.test\r\n250 AUTH XOAUTH2\r\n", "C", "S334 \r\n", "C", "S235 ok\r\n"}
             + kAfterLogin,
         ehlo + "AUTH XOAUTH2\r\n<xoauth2>\r\n" + mail, Kind::Sent, QString(), QString(), kLongToken},
        {"XOAUTH2 refused in JSON is answered with an empty line",
         hello + QList<QByteArray>{"S250-tls.test\r\n250 AUTH XOAUTH2\r\n", "C",
                                   json334(R"({"status":"401","schemes":"bearer","scope":"https://mail.google.com/"})"),
                                   "C", "S535 5.7.8 Username and Password not accepted\r\n"},
         ehlo + "AUTH XOAUTH2 <xoauth2>\r\n\r\n", Kind::TokenRefused, u"401"_qs, u"https://mail.google.com/"_qs},
        {"OAUTHBEARER refused in JSON is answered with 0x01",
         hello + QList<QByteArray>{"S250-tls.test\r\n250 AUTH OAUTHBEARER\r\n", "C",
                                   json334(R"({"status":"invalid_token","scope":"mail"})"), "C",
                                   "S535 5.7.8 Authentication failed\r\n"},
         ehlo + "AUTH OAUTHBEARER <oauthbearer>\r\nAQ==\r\n", Kind::TokenRefused, u"invalid_token"_qs, u"mail"_qs},
        {"a long token refused after its response",
         hello + QList<QByteArray>{"S250-tls.test\r\n250 AUTH OAUTHBEARER\r\n", "C", "S334 \r\n", "C",
                                   json334(R"({"status":401})"), "C", "S535 no\r\n"},
         ehlo + "AUTH OAUTHBEARER\r\n<oauthbearer>\r\nAQ==\r\n", Kind::TokenRefused, u"401"_qs, QString(), kLongToken},
        {"535 with no 334 means the server could not check the token",
         hello + QList<QByteArray>{"S250-tls.test\r\n250 AUTH XOAUTH2\r\n", "C", "S535 5.7.8 Authentication failed\r\n"},
         ehlo + "AUTH XOAUTH2 <xoauth2>\r\n", Kind::TokenNotChecked},
        {"a 334 that is no base64 is answered with a star",
         hello + QList<QByteArray>{"S250-tls.test\r\n250 AUTH XOAUTH2\r\n", "C", "S334 {\"status\":\"401\"}\r\n", "C",
                                   "S501 5.7.0 cancelled\r\n"},
         ehlo + "AUTH XOAUTH2 <xoauth2>\r\n*\r\n", Kind::Failed},
        {"a 334 of base64 that is no JSON is answered with a star",
         hello + QList<QByteArray>{"S250-tls.test\r\n250 AUTH XOAUTH2\r\n", "C", "S334 bm8gSlNPTg==\r\n", "C",
                                   "S501 5.7.0 cancelled\r\n"},
         ehlo + "AUTH XOAUTH2 <xoauth2>\r\n*\r\n", Kind::Failed},
        {"a second refusal is answered with a star",
         hello + QList<QByteArray>{"S250-tls.test\r\n250 AUTH XOAUTH2\r\n", "C", json334(R"({"status":"401"})"), "C",
                                   json334(R"({"status":"401"})"), "C", "S501 cancelled\r\n"},
         ehlo + "AUTH XOAUTH2 <xoauth2>\r\n\r\n*\r\n", Kind::Failed},
        {"a token never goes with a password mechanism",
         hello + QList<QByteArray>{"S250-tls.test\r\n250 AUTH PLAIN LOGIN CRAM-MD5\r\n", "C"}, ehlo, Kind::NoLoginMethod},
    };
}

void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.name;
}

using TokenLoginDialogue = ScriptedLoginTest<Row>;

TEST_P(TokenLoginDialogue, WireAndOutcome)
{
    const Row& row = GetParam();
    ASSERT_TRUE(listen(row.script, kAddress));
    host.security = SendRequest::Security::Tls;
    host.user = kUser;
    host.password = QString::fromLatin1(row.token);
    host.secret = LoginSecret::BearerToken;

    host.send(kServer);
    ASSERT_TRUE(SessionRecorder::waitFor([&] { return host.isReady() && server->connectionEnded(); }))
        << masked(host.statusLines.join(u'\n')).toStdString();

    const QString sent = masked(QString::fromUtf8(server->received()));
    EXPECT_TRUE(sent.startsWith(QString::fromUtf8(row.wire))) << sent.toStdString();
    ASSERT_EQ(host.outcomes.size(), 1);
    const SmtpOutcome& outcome = host.outcomes.constFirst();
    EXPECT_EQ(outcome.kind, row.kind) << masked(outcome.reply).toStdString();
    EXPECT_EQ(outcome.tokenStatus, row.tokenStatus);
    EXPECT_EQ(outcome.tokenScope, row.tokenScope);
    if (row.kind == Kind::NoLoginMethod) {
        EXPECT_EQ(outcome.offered, (QStringList{u"PLAIN"_qs, u"LOGIN"_qs, u"CRAM-MD5"_qs}));
    }
    for (const QString& text : host.statusLines + host.boxes + QStringList{outcome.reply}) {
        EXPECT_FALSE(showsToken(text)) << "a status line, box or outcome shows the token";
    }
    EXPECT_FALSE(showsToken(host.session().transcripts().text())) << "the transcript shows the token";
}

INSTANTIATE_TEST_SUITE_P(Scripted, TokenLoginDialogue, ::testing::ValuesIn(rows()), RowName());

// A password never goes with a token mechanism, whatever else the server offers.
TEST(PasswordLogin, NeverUsesATokenMechanism)
{
    EXPECT_EQ(LoginExchange::choose({u"XOAUTH2"_qs, u"OAUTHBEARER"_qs}, LoginSecret::Password), QString());
    EXPECT_EQ(LoginExchange::choose({u"PLAIN"_qs, u"LOGIN"_qs}, LoginSecret::BearerToken), QString());
}

// The user's name in OAUTHBEARER's header has its "," and "=" escaped (RFC 5801 5.1).
TEST(OAuthBearer, EscapesTheUserInItsHeader)
{
    LoginExchange login(u"OAUTHBEARER"_qs, u"a,b=c@example.org"_qs, SecretBytes(QByteArrayView("t")),
                        u"smtp.example.org"_qs, 587);
    const SecretBytes command = login.command();
    const QByteArray line(command.data(), qsizetype(command.size()));
    ASSERT_TRUE(line.startsWith("AUTH OAUTHBEARER "));
    EXPECT_EQ(QByteArray::fromBase64(line.mid(17).chopped(2)),
              QByteArray("n,a=a=2Cb=3Dc@example.org,\x01host=smtp.example.org\x01port=587\x01" "auth=Bearer t\x01\x01"));
}

} // namespace
