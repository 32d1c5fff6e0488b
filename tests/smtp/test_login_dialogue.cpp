// Logging in against scripted servers, over TLS made with the tests' own CA: which mechanism is
// chosen and when, the exact lines on the wire (the password's base64 shown as <secret>), the
// status lines and the box. Across every row the password and its base64 appear in no status line,
// no box and nothing this program prints.
#include "support/loopback_addresses.h"
#include "support/memory_keyring.h"
#include "support/row_name.h"
#include "support/scripted_login_test.h"
#include "support/scripted_smtp_server.h"
#include "support/test_ca.h"
#include "support/session_recorder.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <memory>

#include <gtest/gtest.h>

namespace {

using Security = SendRequest::Security;

const char* const kAddress = loopback::kLoginDialogue;
const QString kServer = loopback::withPort(kAddress);
const QString kUser = u"alice@example.org"_qs;
const QString kPassword = u"app-password-7Qx!"_qs;

const QByteArray kUserBase64 = kUser.toUtf8().toBase64();
const QByteArray kPasswordBase64 = kPassword.toUtf8().toBase64();
const QByteArray kPlainBase64 = (QByteArray(1, '\0') + kUser.toUtf8() + QByteArray(1, '\0') + kPassword.toUtf8()).toBase64();

const QString kLoggingIn = u"Status : Logging in"_qs;
const QString kReady = u"Status : Ready to e-mail"_qs;
const QString kSent = u"Status : Your e-mail is successfully sent."_qs;

// Replaces every form of the secret with a mark, so nothing printed here shows it.
QString masked(QString text)
{
    for (const QByteArray& secret : {kPlainBase64, kPasswordBase64, kPassword.toUtf8()}) {
        text.replace(QString::fromLatin1(secret), u"<secret>"_qs);
    }
    return text;
}

bool showsSecret(const QString& text)
{
    return text.contains(kPassword) || text.contains(QString::fromLatin1(kPasswordBase64))
        || text.contains(QString::fromLatin1(kPlainBase64));
}

// The rest of a send after the login: sender to QUIT.
const QList<QByteArray> kAfterLogin = {"C", "S250 ok\r\n", "C", "S250 ok\r\n", "C", "S354 go on\r\n", "D",
                                       "S250 queued\r\n", "C", "S221 bye\r\n"};

struct Row
{
    const char* name;
    Security security;
    QList<QByteArray> script;
    // The start of what the client sent (decrypted), "<literal>" for its address, "<secret>" where
    // the password's base64 (or PLAIN's) went.
    QByteArray wire;
    // The box, or its start; empty for a send that succeeds.
    QString box;
    bool withLogin = true;
};

std::vector<Row> rows()
{
    const QByteArray ehlo = "EHLO <literal>\r\n";
    const QByteArray mail = "MAIL FROM:<alice@example.org>\r\n";
    const QByteArray loginLines = "AUTH LOGIN\r\n" + kUserBase64 + "\r\n<secret>\r\n";
    return {
        {"PLAIN with its initial response over TLS", Security::Tls,
         QList<QByteArray>{"T", "S220 ready\r\n", "C", "S250-tls.test\r\n250 AUTH LOGIN PLAIN\r\n", "C",
                           "S235 2.7.0 ok\r\n"}
             + kAfterLogin,
         ehlo + "AUTH PLAIN <secret>\r\n" + mail, QString()},
        {"AUTH offered in clear is not used until after STARTTLS", Security::StartTls,
         QList<QByteArray>{"S220 ready\r\n", "C", "S250-tls.test\r\n250-AUTH PLAIN LOGIN\r\n250 STARTTLS\r\n", "C",
                           "S220 go ahead\r\n", "T", "C", "S250-tls.test\r\n250 AUTH LOGIN\r\n", "C",
                           "S334 VXNlcm5hbWU6\r\n", "C", "S334 UGFzc3dvcmQ6\r\n", "C", "S235 ok\r\n"}
             + kAfterLogin,
         ehlo + "STARTTLS\r\n" + ehlo + loginLines + mail, QString()},
        {"the older AUTH= line", Security::Tls,
         QList<QByteArray>{"T", "S220 ready\r\n", "C", "S250-tls.test\r\n250 AUTH=LOGIN\r\n", "C", "S334 \r\n", "C",
                           "S334 \r\n", "C", "S235 ok\r\n"}
             + kAfterLogin,
         ehlo + loginLines + mail, QString()},
        {"a 334 that is not base64 is answered with a star", Security::Tls,
         {"T", "S220 ready\r\n", "C", "S250-tls.test\r\n250 AUTH LOGIN\r\n", "C", "S334 not base64!\r\n", "C",
          "S501 5.7.0 cancelled\r\n"},
         ehlo + "AUTH LOGIN\r\n*\r\n", u"SMTP Error|SMTP Error : 501 5.7.0 cancelled\r\n"_qs},
        {"a 334 after the password is answered with a star", Security::Tls,
         {"T", "S220 ready\r\n", "C", "S250-tls.test\r\n250 AUTH LOGIN\r\n", "C", "S334 VXNlcm5hbWU6\r\n", "C",
          "S334 UGFzc3dvcmQ6\r\n", "C", "S334 QWdhaW4/\r\n", "C", "S535 5.7.8 no\r\n"},
         ehlo + loginLines + "*\r\n", u"SMTP Error|SMTP Error : 535 5.7.8 no\r\n"_qs},
        {"a 334 after PLAIN's initial response is answered with a star", Security::Tls,
         {"T", "S220 ready\r\n", "C", "S250-tls.test\r\n250 AUTH PLAIN\r\n", "C", "S334 \r\n", "C",
          "S501 cancelled\r\n"},
         ehlo + "AUTH PLAIN <secret>\r\n*\r\n", u"SMTP Error|SMTP Error : 501 cancelled\r\n"_qs},
        {"535 refuses the user name or password", Security::Tls,
         {"T", "S220 ready\r\n", "C", "S250-tls.test\r\n250 AUTH PLAIN\r\n", "C", "S535 5.7.8 bad credentials\r\n"},
         ehlo + "AUTH PLAIN <secret>\r\n",
         u"SMTP Error|The server refused the user name or password.\n\n535 5.7.8 bad credentials\r\n"_qs},
        {"454 is a temporary failure", Security::Tls,
         {"T", "S220 ready\r\n", "C", "S250-tls.test\r\n250 AUTH PLAIN\r\n", "C", "S454 4.7.0 try later\r\n"},
         ehlo + "AUTH PLAIN <secret>\r\n",
         u"SMTP Error|SMTP Error : 454 4.7.0 try later\nThis is a temporary failure; try again later."_qs},
        {"no mechanism that we speak", Security::Tls,
         {"T", "S220 ready\r\n", "C", "S250-tls.test\r\n250 AUTH CRAM-MD5 XOAUTH2\r\n", "C"}, ehlo,
         u"SMTP Error|The server offers no login method that Quillpost speaks (it offers CRAM-MD5, XOAUTH2); "
         "nothing was sent."_qs},
        {"a login on another port means STARTTLS", Security::Automatic,
         {"S220 ready\r\n", "C", "S250-plain.test\r\n250 AUTH PLAIN\r\n", "C"}, ehlo,
         u"SMTP Error|The server offers no encryption; nothing was sent."_qs},
        {"530 without a login", Security::Automatic,
         {"S220 ready\r\n", "C", "S250 hello\r\n", "C", "S530 5.7.0 Authentication required\r\n"},
         "HELO <literal>\r\n" + mail,
         u"SMTP Error|SMTP Error : 530 5.7.0 Authentication required\nThe server wants a login."_qs, false},
    };
}

void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.name;
}

using LoginDialogue = ScriptedLoginTest<Row>;

TEST_P(LoginDialogue, WireStatusAndBox)
{
    const Row& row = GetParam();
    ASSERT_TRUE(listen(row.script, kAddress));
    host.security = row.security;
    if (row.withLogin) {
        host.user = kUser;
        host.password = kPassword;
    }

    host.send(kServer);
    ASSERT_TRUE(SessionRecorder::waitFor([&] { return host.isReady() && server->connectionEnded(); }))
        << masked(host.statusLines.join(u'\n')).toStdString();
    SessionRecorder::waitFor([] { return false; }, 100);

    QByteArray wire = row.wire;
    wire.replace("<literal>", "[127.0.0.1]");
    const QString sent = masked(QString::fromUtf8(server->received()));
    EXPECT_TRUE(sent.startsWith(QString::fromUtf8(wire))) << sent.toStdString();
    if (row.box.isEmpty()) {
        EXPECT_EQ(host.status, kSent);
        EXPECT_TRUE(host.boxes.isEmpty()) << masked(host.boxes.join(u'\n')).toStdString();
    } else {
        ASSERT_EQ(host.boxes.size(), 1);
        EXPECT_TRUE(host.boxes.constFirst().startsWith(SessionRecorder::withoutLineEnds(row.box)))
            << masked(host.boxes.constFirst()).toStdString();
        EXPECT_EQ(host.status, kReady);
    }
    EXPECT_EQ(host.statusLines.contains(kLoggingIn), sent.contains(u"AUTH "_qs));
    for (const QString& text : host.statusLines + host.boxes) {
        EXPECT_FALSE(showsSecret(text)) << "a status line or box shows the password";
    }
    EXPECT_FALSE(showsSecret(host.session().transcripts().text())) << "the transcript shows the password";
}

INSTANTIATE_TEST_SUITE_P(Scripted, LoginDialogue, ::testing::ValuesIn(rows()),
                         RowName());

// In clear only when the person chose no encryption knowingly: EHLO and the login in clear.
TEST(LoginInClear, OnlyWhenNoneWasChosen)
{
    ScriptedSmtpServer server(QList<QByteArray>{"S220 ready\r\n", "C", "S250-plain.test\r\n250 AUTH PLAIN\r\n", "C",
                                                "S235 ok\r\n"}
                              + kAfterLogin);
    ASSERT_TRUE(server.listen(QString::fromLatin1(kAddress)));
    SessionRecorder host;
    host.security = Security::None;
    host.user = kUser;
    host.password = kPassword;
    host.send(kServer);
    ASSERT_TRUE(SessionRecorder::waitFor([&] { return host.isReady() && server.connectionEnded(); }));
    EXPECT_EQ(host.status, kSent);
    EXPECT_TRUE(masked(QString::fromUtf8(server.received()))
                    .startsWith(u"EHLO [127.0.0.1]\r\nAUTH PLAIN <secret>\r\nMAIL FROM:"_qs));
}

// A plain server that answers each connection from a list of its own: the first reply on connect,
// then one per command line, and after a 354 one for the message's end. What each connection
// received is kept.
class ServerPerConnection
{
public:
    explicit ServerPerConnection(QList<QList<QByteArray>> replies)
        : m_replies(std::move(replies))
    {
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] { onNewConnection(); });
    }

    bool listen(const char* address) { return m_server.listen(QHostAddress(QString::fromLatin1(address)), loopback::kPort); }
    QList<QByteArray> received;

private:
    void onNewConnection()
    {
        QTcpSocket* socket = m_server.nextPendingConnection();
        const qsizetype index = received.size();
        received.append(QByteArray());
        auto replies = std::make_shared<QList<QByteArray>>(m_replies.value(index));
        auto inMessage = std::make_shared<bool>(false);
        auto consumed = std::make_shared<qsizetype>(0);
        const auto next = [socket, replies, inMessage] {
            if (replies->isEmpty()) {
                socket->disconnectFromHost();
                return;
            }
            const QByteArray reply = replies->takeFirst();
            *inMessage = reply.startsWith("354");
            socket->write(reply);
        };
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, index, inMessage, consumed, next] {
            received[index] += socket->readAll();
            for (;;) {
                const QByteArray rest = received[index].mid(*consumed);
                const QByteArray end = *inMessage ? QByteArray("\r\n.\r\n") : QByteArray("\r\n");
                const qsizetype at = rest.indexOf(end);
                if (at < 0) {
                    return;
                }
                *consumed += at + end.size();
                next();
            }
        });
        next();
    }

    QList<QList<QByteArray>> m_replies;
    QTcpServer m_server;
};

QByteArray plainWith(const QString& password)
{
    return "AUTH PLAIN " + (QByteArray(1, '\0') + kUser.toUtf8() + QByteArray(1, '\0') + password.toUtf8()).toBase64();
}

// After the server's word on the password: a refused one is dropped for the run and, where the
// person types another, the same send goes again with it; where the person cancels, the window is
// ready and nothing is kept. Remember keeps a typed password in the keyring only once the server has
// taken it, and then in place of the one refused.
struct AfterRefusal
{
    // Where the password the server refuses comes from: held for the run, the keyring, or typed.
    enum class First { Held, Keyring, Typed };
    // What the keyring holds for the login at the end.
    enum class Entry { None, Refused, Accepted };

    const char* name;
    bool typeAgain;
    QList<QList<QByteArray>> replies;
    QString status;
    First first = First::Held;
    bool remember = false;
    Entry kept = Entry::None;
};

void PrintTo(const AfterRefusal& row, std::ostream* out)
{
    *out << row.name;
}

class LoginRefusal : public ::testing::TestWithParam<AfterRefusal>
{
};

TEST_P(LoginRefusal, DropsThePasswordAndAsksOnlyWhenWanted)
{
    using First = AfterRefusal::First;
    using Entry = AfterRefusal::Entry;
    const AfterRefusal& row = GetParam();
    ServerPerConnection server(row.replies);
    ASSERT_TRUE(server.listen(loopback::kSendSession));
    const QString wrong = u"wrong-password-1"_qs;
    const QString key = Credentials::keyFor(kUser, loopback::withPort(loopback::kSendSession));
    auto keyringOwned = std::make_unique<MemoryKeyring>();
    MemoryKeyring& keyring = *keyringOwned;
    SessionRecorder host(std::move(keyringOwned));
    host.security = Security::None;
    host.user = kUser;
    if (row.first == First::Held) {
        host.password = wrong;
    } else if (row.first == First::Keyring) {
        bool stored = false;
        keyring.store(key, SecretBytes::fromText(wrong), [&](Keyring::Answer) { stored = true; });
        ASSERT_TRUE(SessionRecorder::waitFor([&] { return stored; }));
    }
    host.enterPasswordAfterRefusal = row.typeAgain;
    host.typedPasswords = row.first == First::Typed ? QStringList{wrong, kPassword} : QStringList{kPassword};
    host.rememberTyped = row.remember;
    host.send(loopback::withPort(loopback::kSendSession));
    ASSERT_TRUE(SessionRecorder::waitFor(
        [&] { return host.isReady() && !host.outcomes.isEmpty() && host.status == row.status; }))
        << masked(host.statusLines.join(u'\n')).toStdString();
    SessionRecorder::waitFor([] { return false; }, 100);

    ASSERT_EQ(server.received.size(), row.typeAgain ? 2 : 1);
    EXPECT_TRUE(server.received.at(0).contains(plainWith(wrong)));
    EXPECT_EQ(host.boxes.size(), 1);
    EXPECT_TRUE(host.boxes.value(0).contains(u"refused the user name or password"_qs));
    // The person is asked when nothing is at hand and after the box, with Remember as the settings
    // have it and never locked: there is a keyring.
    const QString question = kUser + u'|' + loopback::withPort(loopback::kSendSession) + u"|0|0"_qs;
    const int questions = (row.first == First::Typed ? 1 : 0) + (row.typeAgain ? 1 : 0);
    EXPECT_EQ(host.passwordQuestions, QStringList(questions, question));
    if (row.typeAgain) {
        EXPECT_TRUE(server.received.at(1).contains(plainWith(kPassword)));
        EXPECT_FALSE(server.received.at(1).contains(plainWith(wrong)));
    }
    // The refused password is gone for the run; a typed one that worked is held.
    EXPECT_EQ(host.credentials().hasPassword(key), row.typeAgain);
    EXPECT_EQ(host.clearLoginQuestions, 1) << "asked again for the same pair";
    // The keyring: a refused password is never stored, a remembered one only once accepted, and
    // Remember then shows ticked.
    EXPECT_EQ(keyring.hasEntry(key), row.kept != Entry::None);
    EXPECT_EQ(keyring.holds(key, wrong), row.kept == Entry::Refused);
    EXPECT_EQ(keyring.holds(key, kPassword), row.kept == Entry::Accepted);
    EXPECT_EQ(host.credentials().settings().rememberPassword, row.kept == Entry::Accepted);
}

const QList<QByteArray> kRefusing = {"220 ready\r\n", "250-plain.test\r\n250 AUTH PLAIN\r\n",
                                     "535 5.7.8 bad credentials\r\n"};
const QList<QByteArray> kAccepting = {"220 ready\r\n", "250-plain.test\r\n250 AUTH PLAIN\r\n", "235 ok\r\n",
                                      "250 ok\r\n", "250 ok\r\n", "354 go on\r\n", "250 queued\r\n",
                                      "221 bye\r\n"};

using First = AfterRefusal::First;
using Entry = AfterRefusal::Entry;

INSTANTIATE_TEST_SUITE_P(
    Rows, LoginRefusal,
    ::testing::Values(AfterRefusal{"typed again and accepted", true, {kRefusing, kAccepting}, kSent},
                      AfterRefusal{"cancelled after the box", false, {kRefusing}, kReady},
                      AfterRefusal{"typed again with Remember, kept once accepted", true, {kRefusing, kAccepting},
                                   kSent, First::Held, true, Entry::Accepted},
                      AfterRefusal{"the keyring's password refused, the one typed with Remember replaces it", true,
                                   {kRefusing, kAccepting}, kSent, First::Keyring, true, Entry::Accepted},
                      AfterRefusal{"the keyring's password refused, cancelled: the entry stays", false, {kRefusing},
                                   kReady, First::Keyring, false, Entry::Refused},
                      AfterRefusal{"typed with Remember and refused: nothing kept", false, {kRefusing}, kReady,
                                   First::Typed, true, Entry::None}),
    RowName());

} // namespace
