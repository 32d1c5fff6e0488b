#include "smtp/SendRequest.h"

#include "smtp/AddressList.h"
#include "smtp/EffectiveSecurity.h"
#include "smtp/TextRules.h"

namespace {

// The request's problem for a list that failed to parse, with the entry it names.
SendRequest::Problem listProblem(const AddressList& list, SendRequest::Problem empty, QString* detail)
{
    *detail = list.faultyEntry();
    return list.problem() == AddressList::Problem::EmptyEntry ? empty : SendRequest::Problem::NotAnAddress;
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
    const AddressList recipients = AddressList::parse(fields.to);
    if (recipients.problem() != AddressList::Problem::None) {
        return listProblem(recipients, SendRequest::Problem::EmptyRecipient, detail);
    }
    if (recipients.entries().size() > SendRequest::kMaxRecipients) {
        return SendRequest::Problem::TooManyRecipients;
    }
    request.from = sender.headerValue();
    request.to = recipients.headerValue();
    request.senderAddress = sender.addresses().constFirst();
    request.recipientAddresses = recipients.addresses();
    request.needsSmtpUtf8 = sender.needsSmtpUtf8() || recipients.needsSmtpUtf8();
    // HELO cannot learn what the server takes, so an address that needs SMTPUTF8 never goes there.
    if (request.needsSmtpUtf8 && request.effectiveSecurity() == SendRequest::Security::None) {
        *detail = sender.needsSmtpUtf8() ? sender.internationalAddress() : recipients.internationalAddress();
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
    for (const QString* field : {&fields.server, &fields.from, &fields.to, &fields.subject}) {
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
    request.subject = TextRules::trimmed(fields.subject);
    request.message = std::move(message);
    return request;
}
