// Feeds arbitrary bytes through the reply reader as a server's answer to EHLO and checks what the
// capability parser makes of every complete reply against a plain reading of its lines. Shared by
// the libFuzzer target and the replay of its saved inputs.
#pragma once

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

inline std::string checkCapabilities(const std::uint8_t* data, std::size_t size)
{
    ReplyReader reader;
    reader.feed(reinterpret_cast<const char*>(data), size);
    while (auto reply = reader.next()) {
        if (reply->kind != ReplyReader::Kind::Complete) {
            break;
        }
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
