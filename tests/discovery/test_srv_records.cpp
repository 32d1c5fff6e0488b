// The SRV records' order (RFC 2782: priority, then weight) and "." meaning the service is not
// offered, as the finder turns them into candidates.
#include "discovery/SrvRecords.h"

#include <gtest/gtest.h>

using namespace discovery;

namespace {

QStringList targetsOf(const QList<SrvTarget>& records)
{
    QStringList targets;
    for (const SrvTarget& record : SrvRecords::usable(records)) {
        targets.append(record.target + u':' + QString::number(record.port));
    }
    return targets;
}

TEST(SrvRecords, LowestPriorityFirstThenHeaviestWeight)
{
    const QList<SrvTarget> records = {
        {20, 0, 465, u"backup.example.test"_qs},
        {10, 5, 465, u"light.example.test"_qs},
        {10, 60, 465, u"Heavy.Example.Test."_qs},
        {10, 5, 2465, u"light-too.example.test"_qs},
    };
    EXPECT_EQ(targetsOf(records),
              (QStringList{u"heavy.example.test:465"_qs, u"light.example.test:465"_qs,
                           u"light-too.example.test:2465"_qs, u"backup.example.test:465"_qs}));
}

TEST(SrvRecords, ARootTargetMeansNotOffered)
{
    EXPECT_TRUE(targetsOf({{0, 0, 0, u"."_qs}}).isEmpty());
    // Qt hands the root on as an empty name.
    EXPECT_TRUE(targetsOf({{0, 0, 0, QString()}}).isEmpty());
    EXPECT_TRUE(targetsOf({{10, 0, 465, u"smtp.example.test"_qs}, {0, 0, 0, u"."_qs}}).isEmpty());
}

TEST(SrvRecords, TargetsThatAreNoHostNameAndPortZeroAreLeftOut)
{
    const QList<SrvTarget> records = {
        {0, 0, 465, u"bad name.example.test"_qs}, {0, 0, 465, u"bad\x01.example.test"_qs},
        {0, 0, 465, u"slash/example.test"_qs},    {0, 0, 0, u"zero.example.test"_qs},
        {1, 0, 587, u"good.example.test"_qs},
    };
    EXPECT_EQ(targetsOf(records), QStringList{u"good.example.test:587"_qs});
}

TEST(SrvRecords, CandidatesCarryTheServiceProtectionAndTheAddress)
{
    const QList<Candidate> found = SrvRecords::candidates({{0, 0, 465, u"smtp.example.test"_qs}},
                                                          Protection::ImplicitTls, u"a@example.test"_qs);
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found.first().protection, Protection::ImplicitTls);
    EXPECT_EQ(found.first().userName, u"a@example.test"_qs);
    EXPECT_EQ(found.first().source, u"SRV record"_qs);
    EXPECT_FALSE(found.first().isProviderRow());
}

TEST(Ranking, ProviderRowsFirstThenTlsBeforeStartTlsBeforeNone)
{
    const auto make = [](const char* host, quint16 port, Protection protection, Origin origin) {
        Candidate candidate;
        candidate.host = QString::fromLatin1(host);
        candidate.port = port;
        candidate.protection = protection;
        candidate.origin = origin;
        return candidate;
    };
    const QList<Candidate> order = ranked({
        make("plain.test", 25, Protection::None, Origin::Autoconfig),
        make("starttls.test", 587, Protection::StartTls, Origin::Srv),
        make("tls.test", 465, Protection::ImplicitTls, Origin::Srv),
        make("provider.test", 587, Protection::StartTls, Origin::Mx),
        make("TLS.test", 465, Protection::ImplicitTls, Origin::Autoconfig), // the same as the SRV one
    });
    QStringList hosts;
    for (const Candidate& candidate : order) {
        hosts.append(candidate.host);
    }
    EXPECT_EQ(hosts,
              (QStringList{u"provider.test"_qs, u"tls.test"_qs, u"starttls.test"_qs, u"plain.test"_qs}));
}

} // namespace
