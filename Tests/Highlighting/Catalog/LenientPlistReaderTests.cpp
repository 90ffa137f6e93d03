#include "Highlighting/Catalog/LenientPlistReader.h"

#include "Highlighting/Catalog/CatalogPrinters.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace ZORVIK_UNITY_ID {
using zorvik::lumoracore::GrammarDecodingError;
using zorvik::lumoracore::RawGrammar;
namespace LenientPlistReader = zorvik::highlighting::LenientPlistReader;
using Failure = LenientPlistReader::Failure;
using Kind = Failure::Kind;


const std::string header = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                           "\"PropertyList-1.0.dtd\">\n";

// A grammar document whose top dict holds the scope name and then `body`.
std::string plist(const std::string& body, const std::string& prologue = header,
                  const std::string& open = "<plist version=\"1.0\">") {
    return prologue + open + "<dict><key>scopeName</key><string>source.t</string>" + body + "</dict></plist>\n";
}

// The name of the grammar's first top-level rule, read from `<key>patterns</key><array><dict>...`.
std::string nameOfRuleWith(const std::string& nameElement) {
    return plist("<key>patterns</key><array><dict><key>name</key>" + nameElement + "</dict></array>");
}

std::optional<Failure> failureOf(const std::string& bytes) {
    const auto decoded = LenientPlistReader::decodeGrammar(bytes);
    if (decoded) return std::nullopt;
    if (const auto* failure = decoded.error().as<Failure>()) return *failure;
    return Failure(Kind::malformed, -1);  // a decoding error: told apart by the -1
}

std::optional<Failure> nestingFailure(const std::string& masked) {
    const auto checked = LenientPlistReader::checkNesting(masked);
    if (checked) return std::nullopt;
    return checked.error();
}

TEST(LenientPlistReader, StringValuesAreRepairedAndReferencesKept) {
    struct Case {
        std::string element;
        std::string text;
    };
    const std::vector<Case> cases{
        {"<string>a<b&c</string>", "a<b&c"},
        {"<string>(?<=x)>y</string>", "(?<=x)>y"},
        {"<string>&amp;</string>", "&"},
        {"<string>&lt;&gt;&quot;&apos;</string>", "<>\"'"},
        {"<string>&#x41;&#65;&#x1F600;</string>", "AA\xF0\x9F\x98\x80"},
        {"<string>&#X41;</string>", "&#X41;"},
        {"<string>&#x;&#;&amp</string>", "&#x;&#;&amp"},
        {"<string>&unknown;</string>", "&unknown;"},
        {"<string><![CDATA[a<b]]></string>", "a<b"},
        {"<string>a<!-- c -->b</string>", "a<!-- c -->b"},
        {"<string><?pi x?></string>", "<?pi x?>"},
        {"<string><!ENTITY x \"y\"></string>", "<!ENTITY x \"y\">"},
        {"<string></string>", ""},
        {"<string/>", ""},
        {"<string>caf\xC3\xA9</string>", "caf\xC3\xA9"},
    };
    for (const Case& c : cases) {
        const auto decoded = LenientPlistReader::decodeGrammar(nameOfRuleWith(c.element));
        ASSERT_TRUE(decoded) << c.element << ": " << decoded.error().describe();
        ASSERT_EQ(decoded->patterns.size(), 1u) << c.element;
        EXPECT_EQ(decoded->patterns[0].name(), c.text) << c.element;
    }
}

TEST(LenientPlistReader, RefusalsInDocumentOrder) {
    struct Case {
        std::string name;
        std::string bytes;
        std::optional<Failure> failure;
    };
    const std::string minimal = plist("");
    const std::string noHeader = plist("", "");
    const std::vector<Case> cases{
        {"accepted", minimal, std::nullopt},
        {"no prologue", noHeader, std::nullopt},
        {"plain plist tag", plist("", "", "<plist>"), std::nullopt},
        {"single-quoted version", plist("", "", "<plist version='1.0' >"), std::nullopt},
        {"declaration in lower case", plist("", "<?xml version=\"1.0\" encoding=\"utf-8\"?>"), std::nullopt},
        {"declaration without encoding", plist("", "<?xml version=\"1.0\"?>"), std::nullopt},
        {"other instruction", plist("", "<?other encoding=\"latin1\"?>"), std::nullopt},
        {"older public identifier",
         plist("", "<!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD PLIST 1.0//EN\" \"x.dtd\">"), std::nullopt},
        {"NUL", minimal.substr(0, 60) + std::string(1, '\0') + minimal.substr(60), Kind::unsupportedEncoding},
        {"UTF-16 big endian", "\xFE\xFF" + minimal, Kind::unsupportedEncoding},
        {"UTF-16 little endian", "\xFF\xFE" + minimal, Kind::unsupportedEncoding},
        {"binary property list", std::string("bplist00\xD1\x01\x02\x00\x00", 13), Kind::unsupportedEncoding},
        {"Latin-1", plist("", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"), Kind::unsupportedEncoding},
        {"utf8 without hyphen", plist("", "<?xml version=\"1.0\" encoding='utf8'?>"), Kind::unsupportedEncoding},
        {"encoding without value", plist("", "<?xml version=\"1.0\" encoding?>"), Kind::unsupportedEncoding},
        {"entity declaration", "<!ENTITY x \"y\">" + minimal, Kind::entityDeclaration},
        {"billion laughs",
         "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\"><!ENTITY lol2 \"&lol;&lol;&lol;\">]>"
         "<plist><string>&lol2;</string></plist>",
         Kind::foreignDoctype},
        {"internal subset", plist("", "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"x\" [ ]>"),
         Kind::foreignDoctype},
        {"foreign document type", plist("", "<!DOCTYPE html>"), Kind::foreignDoctype},
        {"entity text in a comment", plist("<!-- <!ENTITY x \"y\"> -->"), std::nullopt},
        {"unterminated comment", minimal + "<!-- x", Kind::unterminated},
        {"unterminated CDATA", minimal + "<![CDATA[ x", Kind::unterminated},
        {"unterminated instruction", "<?xml version=\"1.0\"", Kind::unterminated},
        {"unterminated document type", "<!DOCTYPE plist", Kind::unterminated},
        {"unterminated start tag", "<plist version=\"1.0\"", Kind::unterminated},
        {"unterminated string", "<plist><dict><key>scopeName</key><string>a</dict></plist>", Kind::unterminated},
        {"raw ampersand in a key", plist("<key>a&b</key><string>x</string>"), Kind::malformed},
        {"raw less-than in a key", plist("<key>a<1</key><string>x</string>"), Kind::malformed},
        // A raw less-than before a letter outside a string starts a tag, which then has an attribute.
        {"raw tag in a key", "<plist><dict><key>a<b</key></dict></plist>", Failure(Kind::attribute, 22)},
        {"stray less-than", plist("< "), Kind::malformed},
        {"U+FFFE in a string", plist("<key>name</key><string>\xEF\xBF\xBE</string>"), Kind::malformed},
        {"ill-formed UTF-8", plist("<key>name</key><string>\xC3</string>"), Kind::malformed},
        {"unknown entity outside strings", plist("<key>&x;</key><string>y</string>"), Kind::malformed},
        {"not closed", "<plist><dict>", Kind::malformed},
    };
    for (const Case& c : cases) EXPECT_EQ(failureOf(c.bytes), c.failure) << c.name;
}

TEST(LenientPlistReader, AttributesAreRefusedAtTheirOffset) {
    const std::string versionAndMore = "<plist version=\"1.0\" x=\"y\"><dict/></plist>";
    EXPECT_EQ(failureOf(versionAndMore), Failure(Kind::attribute, 7));
    const std::string onDict = "<plist><dict id=\"x\"></dict></plist>";
    EXPECT_EQ(failureOf(onDict), Failure(Kind::attribute, 13));
    EXPECT_EQ(failureOf("<plist version=\"2.0\"/>"), Failure(Kind::attribute, 7));
    EXPECT_EQ(failureOf("<plist><string x>a</string></plist>"), Failure(Kind::attribute, 15));
    // The offset counts the bytes of the original input, before any repair.
    EXPECT_EQ(failureOf("<plist><dict><key>k</key><string>a<b</string><dict z></dict></dict></plist>"),
              Failure(Kind::attribute, 51));
}

TEST(LenientPlistReader, NestingLimits) {
    const auto nestedDicts = [](int n) {
        std::string inner;
        for (int i = 0; i < n - 1; ++i) inner += "<key>k</key><dict>";
        for (int i = 0; i < n - 1; ++i) inner += "</dict>";
        return plist(inner, "");
    };
    EXPECT_EQ(failureOf(nestedDicts(128)), std::nullopt);
    EXPECT_EQ(failureOf(nestedDicts(129)), Failure(Kind::tooDeep, 129));
    const auto nestedArrays = [](int n) {
        std::string s = "<plist>";
        for (int i = 0; i < n; ++i) s += "<array>";
        for (int i = 0; i < n; ++i) s += "</array>";
        return s + "</plist>";
    };
    EXPECT_EQ(nestingFailure(nestedArrays(128)), std::nullopt);
    EXPECT_EQ(nestingFailure(nestedArrays(129)), Failure(Kind::tooDeep, 129));

    // Elements below the root that are no containers count against their own limit.
    const auto nestedElements = [](int n) {
        std::string s = "<plist>";
        for (int i = 0; i < n; ++i) s += "<x>";
        for (int i = 0; i < n; ++i) s += "</x>";
        return s + "</plist>";
    };
    EXPECT_EQ(nestingFailure(nestedElements(129)), std::nullopt);
    EXPECT_EQ(nestingFailure(nestedElements(130)), Failure(Kind::tooDeep, 130));
}

TEST(LenientPlistReader, ValuesDecodeAsTheJSONDecoderReadsThem) {
    const std::string document = plist(
        "<key>patterns</key><array>"
        "<dict><key>begin</key><string>a</string><key>end</key><string>b</string>"
        "<key>applyEndPatternLast</key><integer> 1 </integer></dict>"
        "<dict><key>match</key><string>m</string><key>applyEndPatternLast</key><false/></dict>"
        "</array>"
        "<key>repository</key><dict><key>r</key><dict><key>match</key><string>r</string></dict></dict>"
        "<key>injections</key><dict><key>z</key><dict/><key>a</key><dict/></dict>"
        "<key>ignored</key><real>1.5</real><key>also</key><true/>");
    const auto decoded = LenientPlistReader::decodeGrammar(document);
    ASSERT_TRUE(decoded) << decoded.error().describe();
    const auto json = RawGrammar::decode(
        R"({"scopeName":"source.t","patterns":[{"begin":"a","end":"b","applyEndPatternLast":1},)"
        R"({"match":"m","applyEndPatternLast":false}],"repository":{"r":{"match":"r"}},"injections":{"z":{},"a":{}}})");
    ASSERT_TRUE(json);
    EXPECT_EQ(*decoded, *json);
    EXPECT_EQ(decoded->injectionKeyOrder, std::nullopt);

    // Elements a grammar cannot hold, and broken shapes, fail as decoding errors.
    for (const std::string body : {"<key>a</key><data>AA==</data>", "<key>a</key><date>2020-01-01T00:00:00Z</date>",
                                   "<key>a</key><set/>", "<key>a</key>", "<string>x</string>",
                                   "<key>a</key><integer>1x</integer>", "<key>a</key><integer>99999999999999999999</integer>",
                                   "<key>a</key><real>x</real>", "<key>a</key><string>b</string><plist/>"}) {
        const auto failed = LenientPlistReader::decodeGrammar(plist(body));
        ASSERT_FALSE(failed) << body;
        EXPECT_TRUE(failed.error().is<GrammarDecodingError>()) << body << ": " << failed.error().describe();
    }
    const auto wrongType = LenientPlistReader::decodeGrammar(plist("<key>patterns</key><string>x</string>"));
    ASSERT_FALSE(wrongType);
    EXPECT_EQ(wrongType.error().as<GrammarDecodingError>()->kind, GrammarDecodingError::Kind::typeMismatch);
}

}  // namespace ZORVIK_UNITY_ID
