#include "smtp/LoginExchange.h"

namespace {

const QString kPlain = QStringLiteral("PLAIN");
const QString kLogin = QStringLiteral("LOGIN");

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

} // namespace

QStringList LoginExchange::spoken()
{
    return {kPlain, kLogin};
}

QString LoginExchange::choose(const QStringList& offered)
{
    for (const QString& mechanism : spoken()) {
        if (offered.contains(mechanism)) {
            return mechanism;
        }
    }
    return QString();
}

LoginExchange::LoginExchange(const QString& mechanism, const QString& user, const SecretBytes& password)
    : m_name(mechanism.toLatin1())
{
    const QByteArray userBytes = user.toUtf8();
    if (mechanism == kPlain) {
        // No authorisation identity, then the user and the password, each after a NUL.
        SecretBytes message;
        message.append(QByteArrayView("\0", 1));
        message.append(userBytes);
        message.append(QByteArrayView("\0", 1));
        message.append(password);
        m_initial = message.toBase64();
        return;
    }
    m_steps.push_back(SecretBytes(userBytes).toBase64());
    m_steps.push_back(password.toBase64());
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

SecretBytes LoginExchange::answer(const std::string& challenge)
{
    if (m_cancelled || !isBase64(challenge) || m_next >= m_steps.size()) {
        m_cancelled = true;
        return SecretBytes(QByteArrayView("*\r\n"));
    }
    return line(m_steps[m_next++]);
}
