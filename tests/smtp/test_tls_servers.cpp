// aiosmtpd in its TLS modes, talked to by a few lines of client made here from a QTcpSocket and the
// TLS filter: the fixture really speaks TLS where asked, refuses mail before it, can require a
// login, and saves what came over TLS. Skips only where aiosmtpd or openssl is not installed.
#include "support/loopback_addresses.h"
#include "support/smtp_servers.h"
#include "support/test_ca.h"
#include "support/session_recorder.h"

#include "smtp/ReplyReader.h"
#include "smtp/TlsFilter.h"

#include <QTcpSocket>
#include <gtest/gtest.h>

#include <memory>

namespace {

using Options = SmtpServerProcess::Options;

const QString kAddress = QString::fromLatin1(loopback::kTlsServers);

// One command and one reply at a time, in clear or through the filter once TLS has begun.
class TalkingClient
{
public:
    bool connect(quint16 port)
    {
        m_socket.connectToHost(kAddress, port);
        return m_socket.waitForConnected(10000);
    }

    bool startTls()
    {
        m_tls = std::make_unique<TlsFilter>(kAddress);
        m_tls->handshake();
        sendCiphertext();
        SessionRecorder::waitFor([this] {
            receive();
            return m_tls->state() != TlsFilter::State::Handshaking;
        });
        return m_tls->state() == TlsFilter::State::Open;
    }

    QString failure() const { return m_tls ? m_tls->failure().reason : QString(); }

    std::string command(const QByteArray& line)
    {
        send(line + "\r\n");
        return reply();
    }

    std::string reply()
    {
        std::optional<ReplyReader::Reply> next;
        SessionRecorder::waitFor([&] {
            receive();
            next = m_reader.next();
            return next.has_value() || m_socket.state() != QAbstractSocket::ConnectedState;
        });
        return next ? next->text : std::string("(no reply)");
    }

    void send(const QByteArray& bytes)
    {
        if (!m_tls) {
            m_socket.write(bytes);
            return;
        }
        for (qsizetype offset = 0; offset < bytes.size();) {
            const qint64 taken = m_tls->write(bytes.constData() + offset, bytes.size() - offset);
            ASSERT_GE(taken, 0);
            offset += taken;
            sendCiphertext();
        }
    }

private:
    void receive()
    {
        const QByteArray bytes = m_socket.readAll();
        if (!m_tls) {
            m_reader.feed(bytes.constData(), std::size_t(bytes.size()));
            return;
        }
        m_tls->feedCiphertext(bytes.constData(), bytes.size());
        QByteArray plain;
        if (m_tls->handshake() == TlsFilter::State::Open) {
            m_tls->read(&plain);
        }
        m_reader.feed(plain.constData(), std::size_t(plain.size()));
        sendCiphertext();
    }

    void sendCiphertext() { m_socket.write(m_tls->takeCiphertext()); }

    QTcpSocket m_socket;
    ReplyReader m_reader;
    std::unique_ptr<TlsFilter> m_tls;
};

bool startsWith(const std::string& text, const char* prefix)
{
    return text.rfind(prefix, 0) == 0;
}

struct Case
{
    const char* name;
    Options::Tls tls;
    bool login;
    quint16 port;
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

class TlsServer : public ::testing::TestWithParam<Case>
{
};

TEST_P(TlsServer, SpeaksTlsAndSavesTheMessage)
{
    const Case& c = GetParam();
    for (const QString& missing :
         {SmtpServerProcess::unavailable(SmtpServerProcess::Kind::Aiosmtpd), TestCa::unavailable()}) {
        if (!missing.isEmpty()) {
            GTEST_SKIP() << missing.toStdString();
        }
    }
    QString why;
    const TestCa* ca = TestCa::shared(&why);
    ASSERT_NE(ca, nullptr) << why.toStdString();
    ca->trustInThisProcess();
    Options options;
    options.tls = c.tls;
    options.certificateFile = ca->certificateFile(TestCa::Certificate::Good);
    options.keyFile = ca->keyFile(TestCa::Certificate::Good);
    if (c.login) {
        options.user = u"alice"_qs;
        options.password = u"correct horse"_qs;
    }
    const auto server = SmtpServerProcess::start(SmtpServerProcess::Kind::Aiosmtpd, kAddress, c.port, options, &why);
    ASSERT_NE(server, nullptr) << why.toStdString();

    TalkingClient client;
    ASSERT_TRUE(client.connect(c.port));
    if (c.tls == Options::Tls::Implicit) {
        ASSERT_TRUE(client.startTls()) << client.failure().toStdString();
    }
    ASSERT_PRED2(startsWith, client.reply(), "220 ");
    if (c.tls == Options::Tls::StartTls) {
        const std::string capabilities = client.command("EHLO [127.0.0.1]");
        EXPECT_NE(capabilities.find("STARTTLS"), std::string::npos) << capabilities;
        EXPECT_EQ(capabilities.find("AUTH"), std::string::npos) << "AUTH offered in clear: " << capabilities;
        EXPECT_PRED2(startsWith, client.command("MAIL FROM:<alice@example.org>"), "530 ");
        ASSERT_PRED2(startsWith, client.command("STARTTLS"), "220 ");
        ASSERT_TRUE(client.startTls()) << client.failure().toStdString();
    }
    const std::string capabilities = client.command("EHLO [127.0.0.1]");
    ASSERT_PRED2(startsWith, capabilities, "250");
    EXPECT_EQ(capabilities.find("STARTTLS"), std::string::npos) << capabilities;
    if (c.login) {
        EXPECT_NE(capabilities.find("AUTH"), std::string::npos) << capabilities;
        EXPECT_PRED2(startsWith, client.command("MAIL FROM:<alice@example.org>"), "530 ");
        // Named, so a failing check prints the name of the command and not the password in it.
        const QByteArray wrongLogin = "AUTH PLAIN " + QByteArray("\0alice\0wrong", 12).toBase64();
        const QByteArray plain = QByteArray("\0alice\0", 7) + options.password.toUtf8();
        const QByteArray rightLogin = "AUTH PLAIN " + plain.toBase64();
        EXPECT_PRED2(startsWith, client.command(wrongLogin), "535 ");
        EXPECT_PRED2(startsWith, client.command(rightLogin), "235 ");
    }
    EXPECT_PRED2(startsWith, client.command("MAIL FROM:<alice@example.org>"), "250 ");
    EXPECT_PRED2(startsWith, client.command("RCPT TO:<bob@example.net>"), "250 ");
    EXPECT_PRED2(startsWith, client.command("DATA"), "354 ");
    EXPECT_PRED2(startsWith, client.command("Subject: Hello\r\n\r\nOver TLS\r\n."), "250 ");
    EXPECT_PRED2(startsWith, client.command("QUIT"), "221 ");

    ASSERT_TRUE(server->waitForMessages(1));
    EXPECT_EQ(server->body(1), QByteArray("Over TLS\r\n"));
    const QJsonObject info = server->info(1);
    EXPECT_EQ(info[u"tls"_qs].toString(), u"TLSv1.3"_qs);
    EXPECT_EQ(info[u"login"_qs].toString(), c.login ? u"alice"_qs : QString());
    EXPECT_EQ(info[u"mail_from"_qs].toString(), u"alice@example.org"_qs);
}

INSTANTIATE_TEST_SUITE_P(Modes, TlsServer,
                         ::testing::Values(Case{"starttls", Options::Tls::StartTls, false, 10587},
                                           Case{"implicit", Options::Tls::Implicit, false, 10465},
                                           Case{"starttls_login", Options::Tls::StartTls, true, 11587},
                                           Case{"implicit_login", Options::Tls::Implicit, true, 11465}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
