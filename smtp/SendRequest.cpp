#include "smtp/SendRequest.h"

#include "smtp/TextRules.h"

SendRequest::Security SendRequest::effectiveSecurity() const
{
    if (security != Security::Automatic) {
        return security;
    }
    // RFC 8314 3.3 and RFC 6409 3.1: the submission ports say which protection the server expects.
    switch (address.port) {
    case 465:
        return Security::Tls;
    case 587:
        return Security::StartTls;
    default:
        // A login never goes out in clear unless the person chose None.
        return hasLogin() ? Security::StartTls : Security::None;
    }
}

std::optional<SendRequest> SendRequest::build(const Fields& fields, std::unique_ptr<MessageSource> message,
                                              Problem* problem)
{
    *problem = Problem::None;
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
    request.from = TextRules::trimmed(fields.from);
    request.to = TextRules::trimmed(fields.to);
    request.subject = TextRules::trimmed(fields.subject);
    request.senderAddress = TextRules::envelopeAddress(request.from);
    request.recipientAddresses = {TextRules::envelopeAddress(request.to)};
    request.message = std::move(message);
    return request;
}
