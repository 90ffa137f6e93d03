#include "FileKitCore/Remote/NetShareLimits.h"
#include "NetShares/NetShareNames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ZORVIK_UNITY_ID {

using zorvik::netshares::ServerAddress;
using zorvik::netshares::SMBAccountName;

TEST(SMBAccountName, UserinfoTable) {
    struct Case {
        std::string name;
        std::optional<std::string> userinfo;
    };
    const std::vector<Case> cases = {
        {"alice", "alice"},
        {"CORP\\alice", "CORP;alice"},
        {"CORP;alice", "CORP;alice"},
        {"a b", "a%20b"},
        {"x;y;z", "x;y%3Bz"},
        {"a\\b\\c", "a;b%5Cc"},
        {"me@corp", "me%40corp"},
        {"a;", "a;"},
        {";", ";"},
        {"Jürgen", "J%C3%BCrgen"},
        {"%25", "%2525"},
        {"!$&'()*+,=-._~", "!$&'()*+,=-._~"},
        {"", std::nullopt},
        {"a\tb", std::nullopt},
        {"a\nb", std::nullopt},
        {"a\xE2\x80\x8B" "b", std::nullopt},  // zero-width space: a format character
        {"bad\xFF", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(SMBAccountName::urlUserinfo(c.name), c.userinfo) << c.name;
}

TEST(SMBAccountName, FormsAndComparison) {
    EXPECT_EQ(SMBAccountName::urlForm("a\\b\\c"), "a;b\\c");
    EXPECT_FALSE(SMBAccountName::hasDomain("alice"));
    EXPECT_TRUE(SMBAccountName::hasDomain("CORP\\alice"));
    EXPECT_TRUE(SMBAccountName::hasDomain("CORP;alice"));
    EXPECT_EQ(SMBAccountName::normalized(std::string(" \tCORP\\Alice  ")), "corp;alice");
    EXPECT_EQ(SMBAccountName::normalized(std::string("\xE2\x80\x83" "Bob\xC2\xA0")), "bob");  // em space, no-break space
    // Decomposed "é" equals the composed one.
    EXPECT_EQ(SMBAccountName::normalized(std::string("Re\xCC\x81mi")), "r\xC3\xA9mi");
    EXPECT_EQ(SMBAccountName::normalized(std::nullopt), "");
    EXPECT_EQ(SMBAccountName::normalized(std::string("   ")), "");
    EXPECT_TRUE(SMBAccountName::same(std::nullopt, std::string("   ")));
    EXPECT_TRUE(SMBAccountName::same(std::string("CORP;ALICE"), std::string("corp\\alice")));
    EXPECT_FALSE(SMBAccountName::same(std::string("alice"), std::string("corp;alice")));
}

TEST(ServerAddress, NormalisedForms) {
    EXPECT_EQ(ServerAddress::normalized("NAS._smb._tcp.local."), "nas");
    EXPECT_EQ(ServerAddress::normalized("NAS._smb._tcp"), "nas");
    EXPECT_EQ(ServerAddress::normalized("nas._smb._tcp.local._smb._tcp"), "nas._smb._tcp.local");
    EXPECT_EQ(ServerAddress::normalized("Server.Example.."), "server.example");
}

TEST(ServerAddress, SameServerAsksTheResolverOnlyWhenNeeded) {
    std::vector<std::string> asked;
    const auto resolver = [&](const std::string& host) -> std::set<std::string> {
        asked.push_back(host);
        if (host == "nas") return {"10.0.0.5", "fe80::1"};
        if (host == "NAS-alias") return {"fe80::1"};
        return {};
    };
    EXPECT_TRUE(ServerAddress::sameServer("NAS.local.", "nas.local", resolver));
    EXPECT_TRUE(asked.empty());
    EXPECT_TRUE(ServerAddress::sameServer("nas", "NAS-alias", resolver));
    EXPECT_EQ(asked, (std::vector<std::string>{"nas", "NAS-alias"}));
    asked.clear();
    EXPECT_FALSE(ServerAddress::sameServer("", "", resolver));
    EXPECT_EQ(asked, (std::vector<std::string>{""}));
    asked.clear();
    EXPECT_FALSE(ServerAddress::sameServer("unknown", "nas", resolver));
    EXPECT_EQ(asked, (std::vector<std::string>{"unknown"}));
}

TEST(ServerAddress, SystemResolver) {
    EXPECT_TRUE(ServerAddress::systemResolver("localhost").contains("127.0.0.1"));
    EXPECT_TRUE(ServerAddress::systemResolver("no-such-host.invalid").empty());
}

TEST(NetShareLimits, EjectDeadlineOfTheActiveTable) {
    using zorvik::filekitcore::NetShareLimits;
    EXPECT_EQ(NetShareLimits::active(), NetShareLimits::standard());
    EXPECT_EQ(NetShareLimits::active().ejectDeadline, std::chrono::seconds(10));
}

}  // namespace ZORVIK_UNITY_ID
