#include "smtp/LoginExchange.h"

#include <QStringDecoder>

#include <QJsonDocument>
#include <QJsonObject>
#include <QVariant>

namespace {

const QString kPlain = QStringLiteral("PLAIN");
const QString kLogin = QStringLiteral("LOGIN");
const QString kOAuthBearer = QStringLiteral("OAUTHBEARER");
const QString kXOAuth2 = QStringLiteral("XOAUTH2");

// The fields of the token mechanisms end with this byte; OAUTHBEARER's client also answers an
// error with it alone (RFC 7628 3.1, 3.2.3).
const char kSeparator = '\x01';

bool isBase64(const std::string& text)
{
    if (text.size() % 4 != 0) {
        return false;
    }
    std::size_t padding = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '=') {
            // Only at the end, at most two.
            if (i + 2 < text.size() || ++padding > 2) {
                return false;
            }
            continue;
        }
        if (padding > 0) {
            return false;
        }
        const bool alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+'
            || c == '/';
        if (!alphabet) {
            return false;
        }
    }
    return true;
}

SecretBytes line(const SecretBytes& text)
{
    SecretBytes out;
    out.append(text);
    out.append("\r\n");
    return out;
}

// RFC 5801 5.1: in the GS2 header's authorisation identity "," and "=" are written =2C and =3D.
QByteArray saslName(const QString& user)
{
    QByteArray name = user.toUtf8();
    name.replace("=", "=3D");
    name.replace(",", "=2C");
    return name;
}

// The JSON object of a token's refusal, or nothing when the text is not one.
std::optional<LoginExchange::TokenRefusal> refusalFrom(const std::string& challenge)
{
    const QByteArray json = QByteArray::fromBase64(QByteArray::fromStdString(challenge));
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    // XOAUTH2 servers send the status as a string of digits, some as a number.
    return LoginExchange::TokenRefusal{object.value(u"status").toVariant().toString(),
                                       object.value(u"scope").toVariant().toString()};
}

} // namespace

QStringList LoginExchange::spoken(LoginSecret secret)
{
    // OAUTHBEARER is the standard one and names the server, so a token cannot be replayed elsewhere
    // unnoticed by a server that checks.
    if (secret == LoginSecret::BearerToken) {
        return {kOAuthBearer, kXOAuth2};
    }
    return {kPlain, kLogin};
}

QString LoginExchange::choose(const QStringList& offered, LoginSecret secret)
{
    for (const QString& mechanism : spoken(secret)) {
        if (offered.contains(mechanism)) {
            return mechanism;
        }
    }
    return QString();
}

LoginExchange::LoginExchange(const QString& mechanism, const QString& user, const SecretBytes& secret,
                             const QString& host, quint16 port)
    : m_name(mechanism.toLatin1())
{
    const QByteArray userBytes = user.toUtf8();
    SecretBytes message;
    if (mechanism == kLogin) {
        m_steps.push_back(SecretBytes(userBytes).toBase64());
        m_steps.push_back(secret.toBase64());
        return;
    }
    if (mechanism == kPlain) {
        // No authorisation identity, then the user and the password, each after a NUL.
        message.append(QByteArrayView("\0", 1));
        message.append(userBytes);
        message.append(QByteArrayView("\0", 1));
        message.append(secret);
    } else if (mechanism == kOAuthBearer) {
        // RFC 7628 3.1: the GS2 header naming the user, then key=value fields each ended by 0x01.
        m_token = true;
        message.append("n,a=");
        message.append(saslName(user));
        message.append(",");
        message.append(QByteArrayView(&kSeparator, 1));
        message.append("host=");
        message.append(host.toUtf8());
        message.append(QByteArrayView(&kSeparator, 1));
        message.append("port=");
        message.append(QByteArray::number(port));
        message.append(QByteArrayView(&kSeparator, 1));
        message.append("auth=Bearer ");
        message.append(secret);
        message.append(QByteArrayView(&kSeparator, 1));
        message.append(QByteArrayView(&kSeparator, 1));
    } else {
        // XOAUTH2: the same fields without the header or the server's name.
        m_token = true;
        message.append("user=");
        message.append(userBytes);
        message.append(QByteArrayView(&kSeparator, 1));
        message.append("auth=Bearer ");
        message.append(secret);
        message.append(QByteArrayView(&kSeparator, 1));
        message.append(QByteArrayView(&kSeparator, 1));
    }
    SecretBytes response = message.toBase64();
    // "AUTH ", the name, a space, the response, CR LF.
    if (5 + std::size_t(m_name.size()) + 1 + response.size() + 2 <= kLongestAuthLine) {
        m_initial = std::move(response);
    } else {
        m_steps.push_back(std::move(response));
    }
}

SecretBytes LoginExchange::command() const
{
    SecretBytes out;
    out.append("AUTH ");
    out.append(m_name);
    if (!m_initial.isEmpty()) {
        out.append(" ");
        out.append(m_initial);
    }
    out.append("\r\n");
    return out;
}

QByteArray LoginExchange::shownCommand() const
{
    return "AUTH " + m_name + (m_initial.isEmpty() ? QByteArray() : QByteArray(" ") + kHidden);
}

SecretBytes LoginExchange::answer(const std::string& challenge)
{
    if (m_cancelled || !isBase64(challenge)) {
        m_cancelled = true;
        m_shownAnswer = "*";
        return SecretBytes(QByteArrayView("*\r\n"));
    }
    if (m_next < m_steps.size()) {
        // Every step's response is the user, the password or the token, or made of them.
        m_shownAnswer = kHidden;
        return line(m_steps[m_next++]);
    }
    if (m_token && !m_refusal) {
        m_refusal = refusalFrom(challenge);
        if (m_refusal) {
            // The server waits for this before its 535 (RFC 7628 3.2.3). It carries nothing of the token.
            const bool xoauth2 = m_name == kXOAuth2.toLatin1();
            m_shownAnswer = xoauth2 ? QByteArray() : QByteArray("AQ==");
            return SecretBytes(xoauth2 ? QByteArrayView("\r\n") : QByteArrayView("AQ==\r\n"));
        }
    }
    m_cancelled = true;
    m_shownAnswer = "*";
    return SecretBytes(QByteArrayView("*\r\n"));
}

QString LoginExchange::challengeText(const std::string& challenge)
{
    const auto decoded = QByteArray::fromBase64Encoding(QByteArray::fromStdString(challenge),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty()) {
        return QString();
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(decoded.decoded);
    return utf8.hasError() ? QString() : text;
}
