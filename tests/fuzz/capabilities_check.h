// Feeds arbitrary bytes through the reply reader as a server's answer to EHLO and checks what the
// capability parser makes of every complete reply against a plain reading of its lines; the same
// replies, taken as 334 challenges of a LOGIN exchange, must be answered with the user, then the
// password, or "*" and nothing else after it. Shared by the libFuzzer target and the replay of its
// saved inputs.
#pragma once

#include "smtp/LoginExchange.h"
#include "smtp/ReplyReader.h"
#include "smtp/SmtpCapabilities.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzzcheck {

// The first word of a line, upper case, as the parser must see it.
inline QString firstWordUpper(const std::string& line)
{
    const QString text = QString::fromLatin1(line.data(), qsizetype(line.size()));
    return text.split(u' ', Qt::SkipEmptyParts).value(0).toUpper();
}

inline bool isBase64Text(const std::string& text)
{
    const QByteArray bytes = QByteArray::fromStdString(text);
    const auto decoded = QByteArray::fromBase64Encoding(bytes, QByteArray::AbortOnBase64DecodingErrors);
    // Qt also takes text without its padding; the exchange wants whole groups of four.
    return decoded.decodingStatus == QByteArray::Base64DecodingStatus::Ok && bytes.size() % 4 == 0;
}

inline std::string checkCapabilities(const std::uint8_t* data, std::size_t size)
{
    LoginExchange login(QStringLiteral("LOGIN"), QStringLiteral("user"), SecretBytes(QByteArrayView("pass")));
    const std::string responses[] = {"dXNlcg==\r\n", "cGFzcw==\r\n"};
    std::size_t answered = 0;
    bool starred = false;
    ReplyReader reader;
    reader.feed(reinterpret_cast<const char*>(data), size);
    while (auto reply = reader.next()) {
        if (reply->kind != ReplyReader::Kind::Complete) {
            break;
        }
        const std::string challenge = reply->lines.empty() ? std::string() : reply->lines.front();
        const SecretBytes answer = login.answer(challenge);
        const std::string line(answer.data(), answer.size());
        const bool expectStar = starred || answered >= 2 || !isBase64Text(challenge);
        if (expectStar ? line != "*\r\n" : line != responses[answered]) {
            return "a 334 answered with something other than the next step or a star";
        }
        starred = expectStar;
        answered += expectStar ? 0 : 1;
        const SmtpCapabilities capabilities = SmtpCapabilities::fromEhloLines(reply->lines);
        bool startTls = false;
        bool authOffered = false;
        for (std::size_t i = 1; i < reply->lines.size(); ++i) {
            const QString keyword = firstWordUpper(reply->lines[i]);
            startTls = startTls || keyword == u"STARTTLS";
            authOffered = authOffered || keyword == u"AUTH" || keyword.startsWith(u"AUTH=");
        }
        if (capabilities.startTls != startTls) {
            return "STARTTLS seen differently from the lines";
        }
        if (!authOffered && !capabilities.authMechanisms.isEmpty()) {
            return "mechanisms without an AUTH line";
        }
        for (qsizetype i = 0; i < capabilities.authMechanisms.size(); ++i) {
            const QString& mechanism = capabilities.authMechanisms.at(i);
            if (mechanism.isEmpty() || mechanism.contains(u' ') || mechanism != mechanism.toUpper()) {
                return "a mechanism that is empty, has a space or is not upper case";
            }
            if (capabilities.authMechanisms.indexOf(mechanism) != i) {
                return "a mechanism listed twice";
            }
        }
    }
    return std::string();
}

} // namespace fuzzcheck
