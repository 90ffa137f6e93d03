#include "RemoteFS/Connections/QuickConnectAddress.h"

#include "RemoteFS/Transport/SSHInvocation.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace zorvik::remotefs {
namespace ZORVIK_UNITY_ID {

using Kind = QuickConnectAddressError::Kind;

std::string kindName(Kind kind) {
    switch (kind) {
        case Kind::empty: return "empty";
        case Kind::tooLong: return "tooLong";
        case Kind::unsupportedScheme: return "unsupportedScheme";
        case Kind::passwordInAddress: return "passwordInAddress";
        case Kind::invalidUser: return "invalidUser";
        case Kind::invalidHost: return "invalidHost";
        case Kind::invalidPort: return "invalidPort";
        case Kind::invalidPath: return "invalidPath";
    }
    return "?";
}

void field(std::string& out, const char* name, const std::optional<std::string>& v) {
    if (v) out += std::string(" ") + name + "=" + *v;
}
void field(std::string& out, const char* name, const std::optional<int>& v) {
    if (v) out += std::string(" ") + name + "=" + std::to_string(*v);
}

std::string describe(const QuickConnectAddressError& e) {
    return kindName(e.kind) + (e.scheme.empty() ? "" : " " + e.scheme);
}

std::string describe(const std::expected<ServerAddressInput, QuickConnectAddressError>& result) {
    if (!result) return describe(result.error());
    std::string out;
    if (const auto* a = std::get_if<QuickConnectAddress>(&*result)) {
        out = "sftp host=" + a->host();
        field(out, "user", a->user());
        field(out, "port", a->port());
        field(out, "path", a->path());
    } else {
        const auto& s = std::get<SMBServerAddress>(*result);
        out = "smb host=" + s.host;
        field(out, "user", s.user);
        field(out, "port", s.port);
        field(out, "share", s.share);
        field(out, "path", s.path);
    }
    return out;
}

struct Row {
    std::string input;
    std::string expected;
};

void PrintTo(const Row& row, std::ostream* os) { *os << '"' << row.input << '"'; }

class ParseServerTable : public ::testing::TestWithParam<Row> {};

TEST_P(ParseServerTable, GivesTheAddressOrTheFirstFailure) {
    EXPECT_EQ(describe(QuickConnectAddress::parseServer(GetParam().input)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, ParseServerTable,
    ::testing::Values(
        Row{"nas", "sftp host=nas"}, Row{" \t admin@nas\n ", "sftp host=nas user=admin"},
        Row{"\xE2\x80\x83" "nas\xE2\x80\xA8", "sftp host=nas"},  // em space and line separator are trimmed
        Row{"admin@nas:2222", "sftp host=nas user=admin port=2222"},
        Row{"admin@nas:/srv/data", "sftp host=nas user=admin path=/srv/data"},
        Row{"nas:backups", "sftp host=nas path=backups"}, Row{"nas:123456", "sftp host=nas path=123456"},
        Row{"nas:00022", "sftp host=nas port=22"}, Row{"nas:22/x", "sftp host=nas path=22/x"},
        Row{"nas:0", "invalidPort"}, Row{"nas:70000", "invalidPort"}, Row{"nas:", "sftp host=nas"},
        Row{"fe80::1", "sftp host=fe80::1"}, Row{"[fe80::1]:22", "sftp host=fe80::1 port=22"},
        Row{"[nas]:22", "invalidHost"}, Row{"[fe80::1", "invalidHost"}, Row{"[fe80::1]x", "invalidHost"},
        Row{"fe80::1%eth0", "sftp host=fe80 path=:1%eth0"},  // a zone is no IPv6 address
        Row{"@nas", "invalidUser"}, Row{"admin@-nas", "invalidHost"}, Row{"-oProxyCommand=x", "invalidHost"},
        Row{"admin@nas;rm", "invalidHost"}, Row{"ad min@nas", "invalidUser"},
        Row{"admin:secret@nas", "passwordInAddress"}, Row{"sftp://admin:secret@nas", "passwordInAddress"},
        Row{"sftp://admin%3Asecret@nas", "passwordInAddress"}, Row{"smb://a:b@nas", "passwordInAddress"},
        Row{"smb://a%3Ab@nas", "passwordInAddress"}, Row{"sftp://a%zz@nas", "invalidUser"},
        Row{"sftp://admin@nas:2222/srv/data", "sftp host=nas user=admin port=2222 path=/srv/data"},
        Row{"sftp://me@work@nas", "invalidUser"},  // the user is everything before the last "@"
        Row{"SFTP://nas/~", "sftp host=nas path=~"}, Row{"sftp://nas/~/docs", "sftp host=nas path=~/docs"},
        Row{"sftp://nas/a%20b", "sftp host=nas path=/a b"}, Row{"sftp://nas/a%zz", "invalidPath"},
        Row{"sftp://nas/a%2", "invalidPath"}, Row{"sftp://nas/%00", "invalidPath"},
        Row{"sftp://nas/%FF", "sftp host=nas path=/\xFF"}, Row{"sftp://nas:", "sftp host=nas"},
        Row{"sftp://nas:0022", "sftp host=nas port=22"}, Row{"sftp://nas:22x", "invalidPort"},
        Row{"sftp://nas:99999999999999999999999", "invalidPort"},
        Row{"sftp://[2001:db8::5]:2200/x", "sftp host=2001:db8::5 port=2200 path=/x"},
        Row{"sftp://fe80::1", "invalidPort"}, Row{"sftp://", "invalidHost"},
        Row{"ssh://nas", "unsupportedScheme ssh"}, Row{"FTP://nas", "unsupportedScheme ftp"},
        Row{"1x://nas", "sftp host=1x path=//nas"},  // no scheme: read as a plain address
        Row{"smb://nas/media/dir/sub", "smb host=nas share=media path=dir/sub"}, Row{"SMB://nas", "smb host=nas"},
        Row{"smb://nas/", "smb host=nas"}, Row{"smb://nas//media//x/", "smb host=nas share=media path=x"},
        Row{"smb://DOMAIN;backup@nas:445/media/", "smb host=nas user=DOMAIN;backup port=445 share=media"},
        Row{"smb://backup%20user@nas/media", "smb host=nas user=backup user share=media"},
        Row{"smb://nas/a%2Fb", "smb host=nas share=a path=b"}, Row{"smb://nas/media/../etc", "invalidPath"},
        Row{"smb://nas/./x", "invalidPath"}, Row{"smb://nas/a%2F..%2Fb", "invalidPath"},
        Row{"smb://nas/%00", "invalidPath"}, Row{"smb://nas:0/media", "invalidPort"},
        Row{"smb://-nas/media", "invalidHost"}, Row{"smb://a%0Ab@nas", "invalidUser"},
        Row{"smb://[fe80::1]:445/m", "smb host=fe80::1 port=445 share=m"}, Row{"", "empty"},
        Row{" \n\t ", "empty"}, Row{std::string(2049, 'a'), "tooLong"},
        Row{"  " + std::string(2048, 'a') + "  ", "invalidHost"}));  // passes the length check, fails the host rule

TEST(QuickConnectAddressTest, ParseTakesSFTPOnly) {
    auto smb = QuickConnectAddress::parse("smb://nas/media");
    ASSERT_FALSE(smb);
    EXPECT_EQ(smb.error(), (QuickConnectAddressError{Kind::unsupportedScheme, "smb"}));
    EXPECT_EQ(smb.error().text(), "Nur sftp:// und smb:// werden unterstützt.");
    EXPECT_EQ(QuickConnectAddressError::of(Kind::passwordInAddress).text(),
              "Passwörter gehören nicht in die Adresse. Zorvik fragt beim Verbinden danach.");
    auto sftp = QuickConnectAddress::parse("sftp://anna@nas:22/~/x");
    ASSERT_TRUE(sftp);
    EXPECT_EQ(QuickConnectAddress::parseServer("sftp://anna@nas:22/~/x"), ServerAddressInput(*sftp));
}

TEST(QuickConnectAddressTest, MakeChecksUserHostAndPortButLeavesThemAsGiven) {
    auto a = QuickConnectAddress::make("anna", "fe80::1", 22);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->host(), "fe80::1");
    EXPECT_EQ(a->path(), std::nullopt);
    EXPECT_EQ(a, QuickConnectAddress::parse("anna@[fe80::1]:22").value());
    EXPECT_FALSE(QuickConnectAddress::make(std::nullopt, " nas", std::nullopt));
    EXPECT_FALSE(QuickConnectAddress::make("a:b", "nas", std::nullopt));
    EXPECT_FALSE(QuickConnectAddress::make(std::nullopt, "nas", 0));
    EXPECT_FALSE(QuickConnectAddress::make(std::nullopt, "nas", 65536));
    EXPECT_TRUE(QuickConnectAddress::make(std::nullopt, "nas", 65535));

    std::unordered_set<QuickConnectAddress> set{*a, *QuickConnectAddress::make("anna", "fe80::1", 22)};
    EXPECT_EQ(set.size(), 1u);
}

TEST(SSHInvocationChecks, HostAndUserRules) {
    struct Case {
        std::string text;
        bool host;
        bool user;
    };
    const Case cases[] = {
        {"nas.example.org", true, true},
        {"fe80::1", true, false},
        {"", false, false},
        {"-x", false, false},
        {"a b", false, false},
        {"a\xC2\xA0" "b", false, false},       // no-break space
        {"a\xE2\x80\x8B" "b", false, false},   // zero-width space (format)
        {"a\x7F", false, false},
        {"a,b", false, true},
        {"a/b", false, true},
        {"a@b", false, false},
        {"DOMAIN\\user", false, false},
        {"a$b", false, false},
        {"a`b", false, false},
        {"M\xC3\xBCller", true, true},
        {std::string(253, 'h'), true, true},
        {std::string(254, 'h'), false, true},
        {std::string(257, 'u'), false, false},
        {"a\xFF", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SSHInvocation::isValidHost(c.text), c.host) << c.text;
        EXPECT_EQ(SSHInvocation::isValidUser(c.text), c.user) << c.text;
    }
}

}  // namespace
}  // namespace zorvik::remotefs
