// The providers' table: every address a token or code travels to is HTTPS, each known server leads
// back to its provider, and a server of one's own is "Other".
#include "signin/OAuth2Providers.h"

#include <gtest/gtest.h>

namespace {

using Kind = OAuth2Provider::Kind;

TEST(OAuth2Providers, KnownRowsSpeakHttpsAndNameTheirServers)
{
    for (const OAuth2Provider& row : OAuth2Providers::all()) {
        if (row.kind == Kind::Other) {
            EXPECT_TRUE(row.authorizationUrl.isEmpty());
            continue;
        }
        EXPECT_EQ(row.authorizationUrl.scheme(), u"https"_qs) << row.choice.toStdString();
        EXPECT_EQ(row.tokenUrl.scheme(), u"https"_qs) << row.choice.toStdString();
        EXPECT_FALSE(row.scope.isEmpty());
        EXPECT_TRUE(row.redirectHost == u"127.0.0.1"_qs || row.redirectHost == u"localhost"_qs);
        for (const QString& server : row.servers) {
            EXPECT_EQ(OAuth2Providers::forServer(server.toUpper()), row.kind) << server.toStdString();
        }
    }
    EXPECT_EQ(OAuth2Providers::forServer(u"smtp.office365.com:587"_qs), Kind::Microsoft);
    EXPECT_EQ(OAuth2Providers::forServer(u"smtp.gmail.com:465"_qs), Kind::Google);
    EXPECT_EQ(OAuth2Providers::forServer(u"mail.example.org:587"_qs), Kind::Other);
    EXPECT_EQ(OAuth2Providers::of(Kind::Google).scope, u"https://mail.google.com/"_qs);
}

} // namespace
