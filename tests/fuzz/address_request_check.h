// Feeds arbitrary text to the checked request as its sender and recipient fields (and the server
// field) and checks what a request that is built would put on the wire: no control character (C0,
// DEL, C1, the Unicode line and paragraph separators) in any envelope address or header value but
// a tab in a name; every envelope address a local part that is a dot-string or a quoted string, "@"
// and a domain; one sender and at most the request's limit of recipients. Shared by the libFuzzer
// target and the replay of its saved inputs.
//
// Input layout: the fields' UTF-8 texts separated by NUL bytes: sender, recipients, server; the
// first byte chooses the protection (its value modulo 4).
#pragma once

#include "smtp/SendRequest.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzzcheck {

inline bool isControlCharacter(QChar c)
{
    const char16_t u = c.unicode();
    return u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029;
}

// RFC 5321 4.1.2, read independently of the parser: a dot-string of atext (anything beyond ASCII
// allowed) or a quoted string of printable ASCII and escapes (and anything beyond ASCII).
inline bool isLocalPart(const QString& local)
{
    if (local.size() >= 2 && local.startsWith(u'"') && local.endsWith(u'"')) {
        for (qsizetype i = 1; i + 1 < local.size(); ++i) {
            const char16_t u = local.at(i).unicode();
            if (u == u'\\') {
                ++i;
                if (i + 1 >= local.size() || local.at(i).unicode() < 0x20 || local.at(i).unicode() > 0x7E) {
                    return false;
                }
            } else if (u == u'"' || u < 0x20 || u == 0x7F) {
                return false;
            }
        }
        return true;
    }
    static const QString atextSigns = QStringLiteral("!#$%&'*+-/=?^_`{|}~");
    bool dotAllowed = false;
    for (const QChar c : local) {
        if (c == u'.') {
            if (!dotAllowed) {
                return false;
            }
            dotAllowed = false;
            continue;
        }
        if (!(c.unicode() > 0x7F || c.isLetterOrNumber() || atextSigns.contains(c))) {
            return false;
        }
        dotAllowed = true;
    }
    return dotAllowed;
}

inline std::string checkEnvelopeAddress(const QString& address)
{
    for (const QChar c : address) {
        if (isControlCharacter(c)) {
            return "a control character in an envelope address";
        }
    }
    const qsizetype at = address.lastIndexOf(u'@');
    if (at <= 0 || at == address.size() - 1) {
        return "an envelope address without text on both sides of its @";
    }
    if (!isLocalPart(address.left(at))) {
        return "a local part that is neither a dot-string nor a quoted string";
    }
    const QString domain = address.mid(at + 1);
    if (domain.contains(u'<') || domain.contains(u'>') || domain.contains(u' ') || domain.contains(u'"')) {
        return "a domain with a character that ends the command";
    }
    return std::string();
}

inline std::string checkAddressRequest(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) {
        return std::string();
    }
    const auto security = static_cast<SendRequest::Security>(data[0] % 4);
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const QList<QByteArray> parts = bytes.split('\0');
    SendRequest::Fields fields;
    fields.from = QString::fromUtf8(parts.value(0));
    fields.to = QString::fromUtf8(parts.value(1));
    fields.server = parts.size() > 2 ? QString::fromUtf8(parts.value(2)) : QStringLiteral("mail.example");
    fields.subject = QStringLiteral("s");
    fields.security = security;
    SendRequest::Problem problem = SendRequest::Problem::None;
    QString detail;
    const std::optional<SendRequest> request = SendRequest::build(fields, nullptr, &problem, &detail);
    if (!request) {
        return problem == SendRequest::Problem::None ? "refused without a problem" : std::string();
    }
    if (request->recipientAddresses.isEmpty() || request->recipientAddresses.size() > SendRequest::kMaxRecipients) {
        return "no recipient, or more than the limit";
    }
    for (const QString& address : QStringList{request->senderAddress} + request->recipientAddresses) {
        const std::string fault = checkEnvelopeAddress(address);
        if (!fault.empty()) {
            return fault;
        }
    }
    for (const QString& header : {request->from, request->to}) {
        for (const QChar c : header) {
            if (isControlCharacter(c) && c != u'\t') {
                return "a control character in a header value";
            }
        }
    }
    return std::string();
}

} // namespace fuzzcheck
