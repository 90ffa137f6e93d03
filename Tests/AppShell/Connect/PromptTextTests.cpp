#include "AppShell/Connect/ConnectionPromptPanelFactory.h"

#include "FileKitCore/Text/UnicodeText.h"

#include <gtest/gtest.h>

#include <string>

namespace zorvik::appshell {
namespace ZORVIK_UNITY_ID {

namespace F = ConnectionPromptPanelFactory;

std::string repeated(std::string_view piece, std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) out += piece;
    return out;
}

std::size_t scalars(const std::string& text) { return filekitcore::unicode::codePoints(text).value_or(U"").size(); }

TEST(ForeignText, RemovesHiddenCharactersAndBoundsLength) {
    const std::string ellipsis = "\u2026";
    const std::string accent = "e\u0301\u0301\u0301";  // one character of four scalars
    struct Case {
        const char* name;
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        {"terminal escape loses only its escape", "a\x1b[31mred\x1b[0m", "a[31mred[0m"},
        {"tab and carriage return go, line feed stays", "a\tb\r\nc", "ab\nc"},
        {"C1 controls and delete go", "a\u0085b\x7f" "c", "abc"},
        {"overrides and embeddings go", "x\u202Ey\u202A\u202B\u202C\u202Dz", "xyz"},
        {"isolates go", "\u2066a\u2067b\u2068c\u2069", "abc"},
        {"direction marks go", "a\u200Eb\u200Fc\u061Cd", "abcd"},
        {"other format characters stay", "a\u200Db", "a\u200Db"},
        {"invalid UTF-8 shows replacement characters", "a\xff\xc3" "b", "a\uFFFD\uFFFDb"},
        {"2000 characters stay whole", repeated("a", 2000), repeated("a", 2000)},
        {"2001 characters are cut to 2000", repeated("a", 2001), repeated("a", 2000) + ellipsis},
        {"2000 characters of exactly 8000 scalars stay whole", repeated(accent, 2000), repeated(accent, 2000)},
        {"2001 characters of 8004 scalars are cut to 7999 scalars", repeated(accent, 2001),
         repeated(accent, 1999) + "e\u0301\u0301" + ellipsis},
        {"one character of 8001 scalars is cut to 7999", "a" + repeated("\u0301", 8000),
         "a" + repeated("\u0301", 7998) + ellipsis},
        {"hidden characters do not count", repeated("a\u202E", 2000), repeated("a", 2000)},
    };
    for (const Case& c : cases) EXPECT_EQ(F::verbatim(c.text), c.shown) << c.name;
}

TEST(ForeignText, AMegabyteIsBoundedQuickly) {
    const std::string text = repeated("ab \u202E\x1b", 1 << 18);
    const std::string shown = F::verbatim(text);
    EXPECT_TRUE(shown.ends_with("\u2026"));
    EXPECT_EQ(filekitcore::unicode::graphemeClusters(shown).size(), 2001u);
    EXPECT_LE(scalars(shown), 8000u);
    EXPECT_EQ(shown.find("\u202E"), std::string::npos);
}

TEST(WhoIsAsking, AccountNamedInFront) {
    struct Case {
        const char* text;
        std::optional<std::string> account;
    };
    for (const Case& c : {Case{"(alice@srv) Password:", "alice@srv"}, Case{"(a b) (c) x", "a b"},
                          Case{"(alice@srv)Password:", std::nullopt}, Case{"(alice@srv)", std::nullopt},
                          Case{"() Password:", std::nullopt}, Case{"(x", std::nullopt},
                          Case{"Password for (x) y", std::nullopt}, Case{"", std::nullopt}})
        EXPECT_EQ(F::askingAccount(c.text), c.account) << c.text;
}

TEST(WhoIsAsking, TargetAccountAgainstJumpServer) {
    const filekitcore::RemoteLabel label{"alice", "srv", 2222};
    const F::HostNames hosts{"srv.example.org"};
    struct Case {
        std::optional<std::string> account;
        filekitcore::RemoteLabel label;
        bool target;
    };
    for (const Case& c : {Case{"alice@srv", label, true}, Case{"alice@srv.example.org", label, true},
                          Case{"bob@srv", label, false}, Case{"alice@bastion", label, false},
                          Case{std::nullopt, label, false}, Case{"@srv", {"", "srv", 22}, false},
                          Case{"alice@srv", {"", "srv", 22}, false}})
        EXPECT_EQ(F::isTargetAccount(c.account, c.label, hosts), c.target) << c.account.value_or("<none>");

    EXPECT_EQ(F::askingHeaderAndTitle("(alice@srv) Code:", label, hosts),
              std::make_pair(QStringLiteral("alice@srv:2222"), QStringLiteral("Anfrage von alice@srv")));
    EXPECT_EQ(F::askingHeaderAndTitle("(j\u202Eump@b) Code:", label, hosts),
              std::make_pair(QStringLiteral("Sprung-Server jump@b für alice@srv:2222"), QStringLiteral("Anfrage von jump@b")));
    EXPECT_EQ(F::askingHeaderAndTitle("Code:", label, hosts),
              std::make_pair(QStringLiteral("alice@srv:2222"), QStringLiteral("Anfrage von alice@srv:2222")));
}

TEST(FingerprintCompare, OnlyExactSHA256Digests) {
    const std::string fingerprint = "SHA256:AbC+/9xyz=";
    struct Case {
        const char* typed;
        std::string expected;
        CompareResult result;
    };
    const Case cases[] = {
        {"", fingerprint, CompareResult::empty},
        {" \n\t", fingerprint, CompareResult::empty},
        {"SHA256:AbC+/9xyz=", fingerprint, CompareResult::match},
        {"AbC+/9xyz=", fingerprint, CompareResult::match},
        {"  SHA256:AbC+/9xyz=\n", fingerprint, CompareResult::match},
        {"\u00A0AbC+/9xyz=\r\n", fingerprint, CompareResult::match},
        {"abc+/9xyz=", fingerprint, CompareResult::mismatch},
        {"sha256:AbC+/9xyz=", fingerprint, CompareResult::mismatch},
        {"AbC+/9xyz", fingerprint, CompareResult::mismatch},
        {"AbC+/ 9xyz=", fingerprint, CompareResult::mismatch},
        {"MD5:12:34", fingerprint, CompareResult::unsupported},
        {"md5:12:34", fingerprint, CompareResult::unsupported},
        {"0a:1b:2c:3d:4e:5f:6a:7b:8c:9d:ae:bf:c0:d1:e2:f3", fingerprint, CompareResult::unsupported},
        {"AbC+/9xyz=", "MD5:0a:1b", CompareResult::unsupported},
        {"AbC+/9xyz=", "sha256:AbC+/9xyz=", CompareResult::unsupported},
        {"x", "SHA256:", CompareResult::mismatch},
    };
    for (const Case& c : cases) EXPECT_EQ(F::compare(c.typed, c.expected), c.result) << c.typed << " / " << c.expected;
}

TEST(PromptTexts, HomeAbbreviationAndLiteralTitles) {
    EXPECT_EQ(F::abbreviatingHome("/home/al/.ssh/id", "/home/al"), "~/.ssh/id");
    EXPECT_EQ(F::abbreviatingHome("/home/al", "/home/al/"), "~");
    EXPECT_EQ(F::abbreviatingHome("/home/alice/.ssh/id", "/home/al"), "/home/alice/.ssh/id");
    EXPECT_EQ(F::literalWindowTitle(QStringLiteral("Anfrage von a[*]b")), QStringLiteral("Anfrage von a[*][*]b"));
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::appshell
