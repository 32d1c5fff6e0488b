#include "smtp/SendRequest.h"

#include "common/TextRules.h"
#include "smtp/AddressList.h"
#include "smtp/EffectiveSecurity.h"

#include <QSet>

#include <utility>

namespace {

// The request's problem for a list that failed to parse, with the entry it names.
SendRequest::Problem listProblem(const AddressList& list, SendRequest::Problem empty, QString* detail)
{
    *detail = list.faultyEntry();
    return list.problem() == AddressList::Problem::EmptyEntry ? empty : SendRequest::Problem::NotAnAddress;
}

// The same address for the envelope: the domain without regard to case (RFC 5321 2.4), the local
// part exactly as typed, as only its own server may read it. A bare postmaster has no domain and is
// the same mailbox in any case (RFC 5321 4.5.1), so all of it is compared without regard to case.
QString envelopeKey(const QString& address)
{
    const qsizetype at = address.lastIndexOf(u'@');
    return address.left(at + 1) + address.mid(at + 1).toLower();
}

// The addresses of a recipient field into the envelope, each only once across all three fields: a
// second RCPT for the same mailbox could deliver the message twice.
void addRecipients(const AddressList& list, RecipientField field, SendRequest& request, QSet<QString>& seen)
{
    for (const QString& address : list.addresses()) {
        const QString key = envelopeKey(address);
        if (seen.contains(key)) {
            continue;
        }
        seen.insert(key);
        request.recipientAddresses.append(address);
        request.recipientFields.append(field);
    }
}

// The sender and the recipients into the request, or the problem that forbids them.
SendRequest::Problem takeAddresses(const SendRequest::Fields& fields, SendRequest& request, QString* detail)
{
    const AddressList sender = AddressList::parse(fields.from);
    if (sender.problem() != AddressList::Problem::None) {
        return listProblem(sender, SendRequest::Problem::SeveralSenders, detail);
    }
    if (sender.entries().size() != 1) {
        return SendRequest::Problem::SeveralSenders;
    }
    constexpr auto kRecipients = AddressList::Role::Recipients;
    const AddressList cc = AddressList::parseOptional(fields.cc, kRecipients);
    const AddressList bcc = AddressList::parseOptional(fields.bcc, kRecipients);
    // To may be left empty only where a copy goes somewhere; alone, it names the recipients.
    const bool copies = !cc.isEmpty() || !bcc.isEmpty();
    const AddressList to = copies ? AddressList::parseOptional(fields.to, kRecipients)
                                  : AddressList::parse(fields.to, kRecipients);
    const std::pair<const AddressList*, RecipientField> recipients[] = {
        {&to, RecipientField::To}, {&cc, RecipientField::Cc}, {&bcc, RecipientField::Bcc}};
    QSet<QString> seen;
    for (const auto& [list, field] : recipients) {
        if (list->problem() != AddressList::Problem::None) {
            return listProblem(*list, SendRequest::Problem::EmptyRecipient, detail);
        }
        addRecipients(*list, field, request, seen);
    }
    if (request.recipientAddresses.size() > SendRequest::kMaxRecipients) {
        return SendRequest::Problem::TooManyRecipients;
    }
    request.from = sender.headerValue();
    request.to = to.headerValue();
    request.cc = cc.headerValue();
    request.senderAddress = sender.addresses().constFirst();
    QString international = sender.internationalAddress();
    for (const auto& [list, field] : recipients) {
        if (international.isEmpty()) {
            international = list->internationalAddress();
        }
    }
    request.needsSmtpUtf8 = !international.isEmpty();
    // HELO cannot learn what the server takes, so an address that needs SMTPUTF8 never goes there.
    if (request.needsSmtpUtf8 && request.effectiveSecurity() == SendRequest::Security::None) {
        *detail = international;
        return SendRequest::Problem::NeedsInternational;
    }
    return SendRequest::Problem::None;
}

} // namespace

SendRequest::Security SendRequest::effectiveSecurity() const
{
    return ::effectiveSecurity(security, address.port, hasLogin());
}

std::optional<SendRequest> SendRequest::build(const Fields& fields, std::unique_ptr<MessageSource> message,
                                              Problem* problem, QString* detail)
{
    *problem = Problem::None;
    QString ignored;
    detail = detail != nullptr ? detail : &ignored;
    detail->clear();
    // A line break would end a command early and start another of the sender's making.
    for (const QString* field :
         {&fields.server, &fields.from, &fields.to, &fields.cc, &fields.bcc, &fields.subject}) {
        if (TextRules::hasLineBreak(*field)) {
            *problem = Problem::LineBreak;
            return std::nullopt;
        }
    }
    SendRequest request;
    request.server = TextRules::trimmed(fields.server);
    ServerAddress::Problem addressProblem;
    const std::optional<ServerAddress> address = ServerAddress::parse(request.server, &addressProblem);
    if (!address) {
        *problem = addressProblem == ServerAddress::Problem::BadPort ? Problem::BadPort : Problem::BadServerName;
        return std::nullopt;
    }
    request.address = *address;
    request.security = fields.security;
    request.user = fields.user;
    request.caFile = fields.caFile;
    *problem = takeAddresses(fields, request, detail);
    if (*problem != Problem::None) {
        return std::nullopt;
    }
    // An escape sequence or a NUL would reach the header, and every reader's screen, as typed.
    if (TextRules::hasControlCharacter(fields.subject)) {
        *problem = Problem::ControlInSubject;
        *detail = TextRules::trimmed(fields.subject);
        return std::nullopt;
    }
    request.subject = TextRules::trimmed(fields.subject);
    request.message = std::move(message);
    return request;
}
