// The sender and recipient fields as typed: how a list splits, what the header and the envelope get,
// which entries are refused and which addresses need SMTPUTF8; and the request's own limits on them.
#include "smtp/AddressList.h"
#include "smtp/SendRequest.h"

#include <gtest/gtest.h>

namespace {

using Problem = AddressList::Problem;

struct Case
{
    const char* name;
    QString field;
    QString header;        // the header value; for a problem, the entry it names
    QStringList addresses; // empty for a problem
    Problem problem = Problem::None;
    QString international = QString();
};

std::vector<Case> cases()
{
    return {
        {"one bare address", u" bob@example.net "_qs, u"bob@example.net"_qs, {u"bob@example.net"_qs}},
        {"names and addresses in order",
         u"Sales <sales@example.net>, Support <support@example.net>"_qs,
         u"Sales <sales@example.net>, Support <support@example.net>"_qs,
         {u"sales@example.net"_qs, u"support@example.net"_qs}},
        {"quoted names hold separators; trailing and leading separators go",
         uR"(, "Smith, Ann" <ann@example.net>;"Doe; Jo \" x" <jo@example.net>)"_qs
             + u"\t,bob@example.net,"_qs,
         uR"("Smith, Ann" <ann@example.net>, "Doe; Jo \" x" <jo@example.net>, bob@example.net)"_qs,
         {u"ann@example.net"_qs, u"jo@example.net"_qs, u"bob@example.net"_qs}},
        {"quoted local part with a blank and a comma",
         uR"("ann, b"@example.net)"_qs,
         uR"("ann, b"@example.net)"_qs,
         {uR"("ann, b"@example.net)"_qs}},
        {"domain beyond ASCII as its A-label, the name as typed",
         u"B\u00FCcher <info@b\u00FCcher.example>, x@M\u00FCnchen.example"_qs,
         u"B\u00FCcher <info@xn--bcher-kva.example>, x@xn--mnchen-3ya.example"_qs,
         {u"info@xn--bcher-kva.example"_qs, u"x@xn--mnchen-3ya.example"_qs}},
        {"local part beyond ASCII needs SMTPUTF8",
         u"ann@example.net, J\u00FCrgen <j\u00FCrgen@example.net>"_qs,
         u"ann@example.net, J\u00FCrgen <j\u00FCrgen@example.net>"_qs,
         {u"ann@example.net"_qs, u"j\u00FCrgen@example.net"_qs},
         Problem::None,
         u"j\u00FCrgen@example.net"_qs},
        {"empty entry between two addresses",
         u"ann@example.net, ; bob@example.net"_qs,
         u"ann@example.net"_qs,
         {},
         Problem::EmptyEntry},
        {"entry without @", u"ann@example.net, bob"_qs, u"bob"_qs, {}, Problem::NotAnAddress},
        {"nothing but separators", u" ,; "_qs, u",;"_qs, {}, Problem::NotAnAddress},
        {"quote left open swallows the rest",
         uR"(ann@example.net, "Smith, Ann <ann@example.net>)"_qs,
         uR"("Smith, Ann <ann@example.net>)"_qs,
         {},
         Problem::NotAnAddress},
        {"angle bracket left open",
         u"Ann <ann@example.net"_qs,
         u"Ann <ann@example.net"_qs,
         {},
         Problem::NotAnAddress},
        {"text after the address",
         u"Ann <ann@example.net> x"_qs,
         u"Ann <ann@example.net> x"_qs,
         {},
         Problem::NotAnAddress},
        {"missing comma between two addresses",
         u"ann@example.net bob@example.net"_qs,
         u"ann@example.net bob@example.net"_qs,
         {},
         Problem::NotAnAddress},
        {"nothing before the @",
         u"Ann <@example.net>"_qs,
         u"Ann <@example.net>"_qs,
         {},
         Problem::NotAnAddress},
        {"nothing after the @", u"ann@"_qs, u"ann@"_qs, {}, Problem::NotAnAddress},
        // Control characters anywhere in an entry, and local parts that are neither a dot-string
        // nor a quoted string, never reach a command or a header.
        {"NUL in the local part", u"ann"_qs + QChar(u'\0') + u"x@example.org"_qs,
         u"ann"_qs + QChar(u'\0') + u"x@example.org"_qs, {}, Problem::NotAnAddress},
        {"C0 control in the local part", u"a@example.org, bob\x01@example.net"_qs, u"bob\x01@example.net"_qs,
         {}, Problem::NotAnAddress},
        {"line separator and a forged header",
         u"bob@example.net\u2028X-Evil:x@example.net"_qs, u"bob@example.net\u2028X-Evil:x@example.net"_qs,
         {}, Problem::NotAnAddress},
        {"DEL in the domain", u"bob@exam\x7Fple.net"_qs, u"bob@exam\x7Fple.net"_qs, {}, Problem::NotAnAddress},
        {"C1 control in the name", u"Bob\u0085 <bob@example.net>"_qs, u"Bob\u0085 <bob@example.net>"_qs, {},
         Problem::NotAnAddress},
        {"control inside a quoted local part", u"\"a\x1Bz\"@example.net"_qs, u"\"a\x1Bz\"@example.net"_qs, {},
         Problem::NotAnAddress},
        {"local part starting with a dot", u".ann@example.net"_qs, u".ann@example.net"_qs, {},
         Problem::NotAnAddress},
        {"local part ending with a dot", u"ann.@example.net"_qs, u"ann.@example.net"_qs, {}, Problem::NotAnAddress},
        {"two dots in a row", u"a..b@example.net"_qs, u"a..b@example.net"_qs, {}, Problem::NotAnAddress},
        {"quoted string with text after it", uR"("ann"x@example.net)"_qs, uR"("ann"x@example.net)"_qs, {},
         Problem::NotAnAddress},
        {"characters outside atext", u"ann(x)@example.net"_qs, u"ann(x)@example.net"_qs, {},
         Problem::NotAnAddress},
        {"an @ in an unquoted local part", u"a@b@example.net"_qs, u"a@b@example.net"_qs, {},
         Problem::NotAnAddress},
        {"dot-strings, quoted strings and a tab in the name are addresses",
         uR"(Ann	Smith <a.b+c!#$%&'*/=?^_`{|}~-@example.net>, "a\"b\\c"@example.net, "."@example.net)"_qs,
         uR"(Ann	Smith <a.b+c!#$%&'*/=?^_`{|}~-@example.net>, "a\"b\\c"@example.net, "."@example.net)"_qs,
         {uR"(a.b+c!#$%&'*/=?^_`{|}~-@example.net)"_qs, uR"("a\"b\\c"@example.net)"_qs, uR"("."@example.net)"_qs}},
        {"domain beyond ASCII that is no name",
         u"ann@b\u00FCcher..example"_qs,
         u"ann@b\u00FCcher..example"_qs,
         {},
         Problem::NotAnAddress},
    };
}

TEST(AddressList, SplitsChecksAndConverts)
{
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const AddressList list = AddressList::parse(c.field);
        EXPECT_EQ(list.problem(), c.problem);
        EXPECT_EQ(list.addresses(), c.addresses);
        if (c.problem == Problem::None) {
            EXPECT_EQ(list.headerValue().toStdString(), c.header.toStdString());
            EXPECT_EQ(list.internationalAddress().toStdString(), c.international.toStdString());
        } else {
            EXPECT_EQ(list.faultyEntry().toStdString(), c.header.toStdString());
            EXPECT_TRUE(list.entries().isEmpty());
        }
    }
}

QString numbered(int count)
{
    QStringList addresses;
    for (int i = 1; i <= count; ++i) {
        addresses.append(u"r%1@example.net"_qs.arg(i));
    }
    return addresses.join(u", "_qs);
}

std::optional<SendRequest> build(const QString& from, const QString& to, SendRequest::Problem* problem,
                                 QString* detail, SendRequest::Security security = SendRequest::Security::Tls)
{
    return SendRequest::build({u"mail.example"_qs, from, to, u"s"_qs, security}, nullptr, problem, detail);
}

// What the request takes from the fields, and what it refuses before anything is connected.
TEST(SendRequestAddresses, LimitsOfTheFields)
{
    using RequestProblem = SendRequest::Problem;
    struct Row
    {
        const char* name;
        QString from;
        QString to;
        RequestProblem problem;
        QString detail;
        SendRequest::Security security = SendRequest::Security::Tls;
    };
    const Row rows[] = {
        {"100 recipients", u"a@example.org"_qs, numbered(100), RequestProblem::None, QString()},
        {"101 recipients", u"a@example.org"_qs, numbered(101), RequestProblem::TooManyRecipients, QString()},
        {"two senders", u"a@example.org, b@example.org"_qs, u"c@example.net"_qs,
         RequestProblem::SeveralSenders, QString()},
        {"sender without @", u"alice"_qs, u"c@example.net"_qs, RequestProblem::NotAnAddress, u"alice"_qs},
        // RFC 5321 4.1.1.3: every server takes the bare postmaster, in any case, as a recipient.
        {"bare postmaster recipient", u"a@example.org"_qs, u" PostMaster "_qs, RequestProblem::None, QString()},
        {"postmaster among recipients", u"a@example.org"_qs, u"c@example.net, Admin <postmaster>"_qs,
         RequestProblem::None, QString()},
        {"postmaster as the sender", u"postmaster"_qs, u"c@example.net"_qs, RequestProblem::NotAnAddress,
         u"postmaster"_qs},
        {"another bare word as a recipient", u"a@example.org"_qs, u"webmaster"_qs, RequestProblem::NotAnAddress,
         u"webmaster"_qs},
        {"empty recipient entry", u"a@example.org"_qs, u"c@example.net,,d@example.net"_qs,
         RequestProblem::EmptyRecipient, u"c@example.net"_qs},
        {"local part beyond ASCII on an EHLO path", u"\u00E5sa@example.org"_qs, u"c@example.net"_qs,
         RequestProblem::None, QString()},
        {"sender's local part beyond ASCII on the plain path", u"\u00C5sa <\u00E5sa@example.org>"_qs,
         u"c@example.net"_qs, RequestProblem::NeedsInternational, u"\u00E5sa@example.org"_qs,
         SendRequest::Security::None},
        {"recipient's local part beyond ASCII on the plain path", u"a@example.org"_qs,
         u"c@example.net, j\u00FCrgen@example.net"_qs, RequestProblem::NeedsInternational,
         u"j\u00FCrgen@example.net"_qs, SendRequest::Security::Automatic},
        {"domain beyond ASCII on the plain path", u"a@b\u00FCcher.example"_qs, u"c@b\u00FCcher.example"_qs,
         RequestProblem::None, QString(), SendRequest::Security::None},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        SendRequest::Problem problem;
        QString detail;
        const std::optional<SendRequest> request = build(row.from, row.to, &problem, &detail, row.security);
        EXPECT_EQ(problem, row.problem);
        EXPECT_EQ(detail, row.detail);
        EXPECT_EQ(request.has_value(), row.problem == RequestProblem::None);
    }

    // The envelope names postmaster as typed, with no domain added, and once: it is one mailbox in
    // any case.
    SendRequest::Problem problem;
    QString detail;
    const std::optional<SendRequest> request =
        build(u"a@example.org"_qs, u"c@example.net, Admin <postmaster>, POSTMASTER"_qs, &problem, &detail);
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->recipientAddresses,
              (QStringList{u"c@example.net"_qs, u"postmaster"_qs}));
    EXPECT_EQ(request->to, u"c@example.net, Admin <postmaster>, POSTMASTER"_qs);
}

TEST(SendRequestAddresses, HeaderAndEnvelopeFromTheLists)
{
    SendRequest::Problem problem;
    QString detail;
    const std::optional<SendRequest> request =
        build(u" Alice <alice@b\u00FCcher.example> ,"_qs,
              uR"("Smith, Ann" <ann@example.net>; )"_qs + u"j\u00FCrgen@example.net"_qs, &problem, &detail);
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->from, u"Alice <alice@xn--bcher-kva.example>"_qs);
    EXPECT_EQ(request->senderAddress, u"alice@xn--bcher-kva.example"_qs);
    EXPECT_EQ(request->to, uR"("Smith, Ann" <ann@example.net>, )"_qs + u"j\u00FCrgen@example.net"_qs);
    EXPECT_EQ(request->recipientAddresses,
              (QStringList{u"ann@example.net"_qs, u"j\u00FCrgen@example.net"_qs}));
    EXPECT_TRUE(request->needsSmtpUtf8);
}

} // namespace
