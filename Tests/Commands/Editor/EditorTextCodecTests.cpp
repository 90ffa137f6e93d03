#include "Commands/Editor/EditorTextCodec.h"
#include "Commands/Editor/LoadedFile.h"
#include "FileKitCore/Text/DecodingError.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <random>

namespace ZORVIK_UNITY_ID {

using namespace zorvik::commands;
using Bytes = std::vector<std::uint8_t>;
using Refusal = EditorLoadRefusal;

Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }
Bytes cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(EditorTextCodec, decodeTable) {
    const EditorTextFormat utf8{EditorEncoding::utf8, LineEnding::lf, false};
    struct Case {
        const char* name;
        Bytes data;
        std::expected<EditorTextFormat, Refusal> expected;
        std::string text = "";  // checked when accepted and not empty
    };
    Bytes nulAt5000(6000, 'a');
    nulAt5000[5000] = 0;
    Bytes latinUTF16;  // "ab" as UTF-16 LE without a mark: zero bytes
    for (char c : std::string("abcd")) latinUTF16.insert(latinUTF16.end(), {static_cast<std::uint8_t>(c), 0});
    const std::vector<Case> cases = {
        {"empty", {}, utf8},
        {"CRLF and LF tie to lf", bytes("a\r\nb\nc"), EditorTextFormat{EditorEncoding::utf8, LineEnding::lf, true}},
        {"CR and CRLF tie to crlf", bytes("a\r\r\n"), EditorTextFormat{EditorEncoding::utf8, LineEnding::crlf, true}},
        {"trailing lone CR", bytes("a\rb\r"), EditorTextFormat{EditorEncoding::utf8, LineEnding::cr, false}},
        {"CRLF only", bytes("a\r\nb\r\n"), EditorTextFormat{EditorEncoding::utf8, LineEnding::crlf, false}},
        {"form feed and NEL are no breaks", bytes("a\fb\xC2\x85" "c\xE2\x80\xA8"), utf8},
        {"UTF-8 mark", bytes("\xEF\xBB\xBFhi\n"), EditorTextFormat{EditorEncoding::utf8BOM, LineEnding::lf, false}, "hi\n"},
        {"UTF-16 LE", Bytes{0xFF, 0xFE, 'h', 0, 0x3D, 0xD8, 0x00, 0xDE, '\n', 0},
         EditorTextFormat{EditorEncoding::utf16LE, LineEnding::lf, false}, "h\xF0\x9F\x98\x80\n"},
        {"UTF-16 BE", Bytes{0xFE, 0xFF, 0, 'h', 0, '\r'}, EditorTextFormat{EditorEncoding::utf16BE, LineEnding::cr, false}, "h\r"},
        {"UTF-16 odd length", Bytes{0xFF, 0xFE, 'h', 0, 'i'}, std::unexpected(Refusal::invalidEncoding(EditorEncoding::utf16LE))},
        {"UTF-16 lone high surrogate", Bytes{0xFF, 0xFE, 0x3D, 0xD8, 'a', 0}, std::unexpected(Refusal::invalidEncoding(EditorEncoding::utf16LE))},
        {"UTF-16 high surrogate at end", Bytes{0xFF, 0xFE, 0x3D, 0xD8}, std::unexpected(Refusal::invalidEncoding(EditorEncoding::utf16LE))},
        {"UTF-16 lone low surrogate", Bytes{0xFE, 0xFF, 0xDC, 0x00}, std::unexpected(Refusal::invalidEncoding(EditorEncoding::utf16BE))},
        {"UTF-32 LE mark", Bytes{0xFF, 0xFE, 0, 0, 'a', 0, 0, 0}, std::unexpected(Refusal::binary())},
        {"UTF-32 BE mark", Bytes{0, 0, 0xFE, 0xFF, 0, 0, 0, 'a'}, std::unexpected(Refusal::binary())},
        {"UTF-16 without mark, Latin", latinUTF16, std::unexpected(Refusal::binary())},
        {"UTF-16 without mark, no zero byte", Bytes{0x2D, 0x4E, 0x87, 0x65}, std::unexpected(Refusal::invalidEncoding(EditorEncoding::utf8))},
        {"zero byte at 5000", nulAt5000, utf8},
        {"zero byte at 100", cat(Bytes(100, 'a'), Bytes{0}), std::unexpected(Refusal::binary())},
        {"overlong slash", bytes("a\xC0\xAF"), std::unexpected(Refusal::invalidEncoding(EditorEncoding::utf8))},
        {"overlong three bytes", bytes("\xE0\x80\xAF"), std::unexpected(Refusal::invalidEncoding(EditorEncoding::utf8))},
        {"overlong four bytes", bytes("\xF0\x80\x80\xAF"), std::unexpected(Refusal::invalidEncoding(EditorEncoding::utf8))},
        {"surrogate code point", bytes("\xED\xA0\x80"), std::unexpected(Refusal::invalidEncoding(EditorEncoding::utf8))},
        {"above U+10FFFF", bytes("\xF4\x90\x80\x80"), std::unexpected(Refusal::invalidEncoding(EditorEncoding::utf8))},
        {"F5 lead byte", bytes("\xF5\x80\x80\x80"), std::unexpected(Refusal::invalidEncoding(EditorEncoding::utf8))},
        {"truncated sequence", bytes("ab\xE2\x82"), std::unexpected(Refusal::invalidEncoding(EditorEncoding::utf8))},
        {"stray continuation", bytes("a\x80z"), std::unexpected(Refusal::invalidEncoding(EditorEncoding::utf8))},
        {"Latin-1 byte", bytes("caf\xE9"), std::unexpected(Refusal::invalidEncoding(EditorEncoding::utf8))},
        {"largest scalar", bytes("\xF4\x8F\xBF\xBF"), utf8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = EditorTextCodec::decode(c.data);
        if (!c.expected) {
            ASSERT_FALSE(got);
            EXPECT_EQ(got.error(), c.expected.error());
            EXPECT_EQ(EditorTextCodec::format(c.data), std::nullopt);
            continue;
        }
        ASSERT_TRUE(got) << got.error().describe();
        EXPECT_EQ(got->format, *c.expected);
        if (!c.text.empty()) {
            EXPECT_EQ(got->text, c.text);
        }
        EXPECT_EQ(EditorTextCodec::encode(got->text, got->format), c.data);
    }
}

TEST(EditorTextCodec, sizeAndLineLimits) {
    Bytes exact(20'000'000, 'a');
    for (std::size_t i = 999'999; i < exact.size(); i += 1'000'000) exact[i] = '\n';
    EXPECT_TRUE(EditorTextCodec::decode(exact));
    exact.push_back('a');
    EXPECT_EQ(EditorTextCodec::decode(exact).error(), Refusal::tooLarge(20'000'001));
    exact.assign(20'000'001, 0);  // refused for its size whatever the bytes are
    EXPECT_EQ(EditorTextCodec::decode(exact).error(), Refusal::tooLarge(20'000'001));

    Bytes line(1'000'000, 'x');
    EXPECT_TRUE(EditorTextCodec::decode(cat(line, bytes("\nshort"))));
    EXPECT_EQ(EditorTextCodec::decode(cat(line, bytes("y"))).error(), Refusal::lineTooLong(1'000'001));
    // An astral character counts two units, a two- or three-byte one counts one.
    Bytes astral(999'998, 'x');
    EXPECT_TRUE(EditorTextCodec::decode(cat(astral, bytes("\xF0\x9F\x98\x80"))));
    EXPECT_EQ(EditorTextCodec::decode(cat(astral, bytes("\xF0\x9F\x98\x80" "a"))).error(), Refusal::lineTooLong(1'000'001));
    EXPECT_EQ(EditorTextCodec::scanLines("\xC3\xA4\xE2\x82\xAC\n").longestLine, 2);
}

TEST(EditorTextCodec, normalizeTurnsEveryBreakIntoOneEnding) {
    EXPECT_EQ(EditorTextCodec::normalize("a\r\rb", LineEnding::lf), "a\n\nb");
    EXPECT_EQ(EditorTextCodec::normalize("a\r\n", LineEnding::cr), "a\r");
    EXPECT_EQ(EditorTextCodec::normalize("a\nb\r\nc\rd\r", LineEnding::crlf), "a\r\nb\r\nc\r\nd\r\n");
    EXPECT_EQ(EditorTextCodec::normalize("a\fb\xC2\x85", LineEnding::crlf), "a\fb\xC2\x85");
}

// The scan and the conversions read up to 64 bytes at a time: a break, a four-byte character or
// a bad surrogate gives the same answer at every offset within those words.
TEST(EditorTextCodec, sameAnswerAtEveryOffset) {
    for (std::size_t pad = 0; pad <= 72; ++pad) {
        SCOPED_TRACE(pad);
        const std::string text = std::string(pad, 'x') + "\xF0\x9F\x98\x80\xC3\xA9\r\r\n" + std::string(pad, 'y') + "\r";
        EXPECT_EQ(EditorTextCodec::scanLines(text),
                  (EditorTextCodec::LineScan{LineEnding::cr, true, static_cast<std::int64_t>(pad) + 3}));
        const std::string lines = std::string(pad, 'a') + "\n" + std::string(2 * pad, 'b') + "\n\n";
        EXPECT_EQ(EditorTextCodec::scanLines(lines),
                  (EditorTextCodec::LineScan{LineEnding::lf, false, 2 * static_cast<std::int64_t>(pad)}));

        for (auto encoding : {EditorEncoding::utf8, EditorEncoding::utf8BOM}) {
            const auto decoded = EditorTextCodec::decode(EditorTextCodec::encode(text, {encoding, LineEnding::lf, false}));
            ASSERT_TRUE(decoded);
            EXPECT_EQ(decoded->text, text);
        }
        for (auto encoding : {EditorEncoding::utf16LE, EditorEncoding::utf16BE}) {
            const auto data = EditorTextCodec::encode(text, {encoding, LineEnding::lf, false});
            const auto decoded = EditorTextCodec::decode(data);
            ASSERT_TRUE(decoded);
            EXPECT_EQ(decoded->text, text);
            const bool big = encoding == EditorEncoding::utf16BE;
            auto unitsThen = [&](std::initializer_list<char16_t> tail) {
                Bytes out = {static_cast<std::uint8_t>(big ? 0xFE : 0xFF), static_cast<std::uint8_t>(big ? 0xFF : 0xFE)};
                std::u16string units(pad, u'a');
                units += tail;
                for (char16_t u : units) {
                    const auto hi = static_cast<std::uint8_t>(u >> 8), lo = static_cast<std::uint8_t>(u & 0xFF);
                    out.push_back(big ? hi : lo);
                    out.push_back(big ? lo : hi);
                }
                return out;
            };
            for (const auto& bad : {unitsThen({0xD800, u'a', u'a', u'a', u'a'}), unitsThen({0xDC00, u'a'}),
                                    unitsThen({0xD83D}), unitsThen({0xD83D, 0xD83D, 0xDE00})})
                EXPECT_EQ(EditorTextCodec::decode(bad).error(), Refusal::invalidEncoding(encoding));
            EXPECT_EQ(EditorTextCodec::decode(unitsThen({0xD83D, 0xDE00, 0x00E9})).value().text,
                      std::string(pad, 'a') + "\xF0\x9F\x98\x80\xC3\xA9");
        }
    }
}

// Random texts with every kind of line break, astral characters and zero bytes past the
// classification window come back byte for byte in every encoding.
TEST(EditorTextCodec, generatedRoundTrip) {
    std::mt19937 random(109);
    const std::vector<std::string> pieces = {"a", "Zoë", "\r", "\n", "\r\n", "\xF0\x9F\x98\x80", "\xE2\x82\xAC", " ",
                                             std::string(1, '\0'), "\xEF\xBB\xBF"};
    const std::vector<EditorEncoding> encodings = {EditorEncoding::utf8, EditorEncoding::utf8BOM,
                                                   EditorEncoding::utf16LE, EditorEncoding::utf16BE};
    int accepted = 0;
    for (int run = 0; run < 200; ++run) {
        std::string text(4100, 'p');  // no zero byte in the first 4096 bytes
        const int n = std::uniform_int_distribution<int>(0, 400)(random);
        for (int i = 0; i < n; ++i) text += pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(random)];
        for (auto encoding : encodings) {
            const auto data = EditorTextCodec::encode(text, {encoding, LineEnding::lf, false});
            const auto decoded = EditorTextCodec::decode(data);
            if (!decoded) {
                ADD_FAILURE() << "refused: " << decoded.error().describe();
                continue;
            }
            ++accepted;
            EXPECT_EQ(decoded->text, text);
            EXPECT_EQ(decoded->format.encoding, encoding);
            EXPECT_EQ(EditorTextCodec::encode(decoded->text, decoded->format), data);
        }
    }
    EXPECT_EQ(accepted, 800);
}

TEST(EditorTextFormat, jsonCoding) {
    const EditorTextFormat format{EditorEncoding::utf16BE, LineEnding::crlf, true};
    const auto json = format.encode();
    EXPECT_EQ(json.dump(), R"({"dominantEnding":"\r\n","encoding":{"utf16BE":{}},"isMixed":true})");
    EXPECT_EQ(EditorTextFormat::decode(json), format);

    auto with = [](const char* encoding, const char* ending = "\"\\n\"") {
        return EditorTextFormat::decode(nlohmann::json::parse(
            fmt::format(R"({{"encoding":{},"dominantEnding":{},"isMixed":false,"extra":1}})", encoding, ending)));
    };
    EXPECT_EQ(with(R"({"utf8BOM":{"x":1}})"), (EditorTextFormat{EditorEncoding::utf8BOM, LineEnding::lf, false}));
    for (const char* bad : {R"({"utf8":{},"utf16LE":{}})", "{}", R"({"latin1":{}})"}) {
        const auto got = with(bad);
        ASSERT_FALSE(got) << bad;
        EXPECT_EQ(got.error().kind, zorvik::filekitcore::DecodingError::Kind::typeMismatch);
        EXPECT_EQ(got.error().message, "Invalid number of keys found, expected one.");
    }
    const auto badEnding = with(R"({"utf8":{}})", "\"\\n\\n\"");
    ASSERT_FALSE(badEnding);
    EXPECT_EQ(badEnding.error().kind, zorvik::filekitcore::DecodingError::Kind::dataCorrupted);
    EXPECT_FALSE(EditorTextFormat::decode(nlohmann::json::parse(R"({"encoding":{"utf8":{}},"isMixed":false})")));
}

zorvik::filekitcore::FileOwnership ownership(std::int64_t size, std::int32_t nanos, std::optional<std::uint64_t> inode,
                                             std::uint32_t permissions = 0644) {
    return {1000, 1000, permissions, 1, inode, 7, size, {1'700'000'000, nanos}, std::nullopt, std::nullopt};
}

TEST(FileIdentity, isSameFileTable) {
    const Bytes abc = bytes("abc");
    const auto base = FileIdentity::of(ownership(3, 5, 42), abc);
    struct Case {
        const char* name;
        FileIdentity other;
        bool same;
        bool equal;
    };
    const std::vector<Case> cases = {
        {"identical", base, true, true},
        {"permissions only", FileIdentity::of(ownership(3, 5, 42, 0600), abc), true, false},
        {"nanoseconds", FileIdentity::of(ownership(3, 6, 42), abc), false, false},
        {"size", FileIdentity::of(ownership(4, 5, 42), abc), false, false},
        {"inode absent", FileIdentity::of(ownership(3, 5, std::nullopt), abc), false, false},
        {"other inode", FileIdentity::of(ownership(3, 5, 43), abc), false, false},
        {"content", FileIdentity::of(ownership(3, 5, 42), bytes("abd")), false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(base.isSameFile(c.other), c.same);
        EXPECT_EQ(c.other.isSameFile(base), c.same);
        EXPECT_EQ(base == c.other, c.equal);
    }
    auto noInode = FileIdentity::of(ownership(3, 5, std::nullopt), abc);
    noInode.ownership.device.reset();
    auto noInode2 = noInode;
    EXPECT_TRUE(noInode.isSameFile(noInode2));

    const FileIdentity::Digest empty{0xe3, 0xb0, 0xc4, 0x42, 0x98, 0xfc, 0x1c, 0x14, 0x9a, 0xfb, 0xf4,
                                     0xc8, 0x99, 0x6f, 0xb9, 0x24, 0x27, 0xae, 0x41, 0xe4, 0x64, 0x9b,
                                     0x93, 0x4c, 0xa4, 0x95, 0x99, 0x1b, 0x78, 0x52, 0xb8, 0x55};
    EXPECT_EQ(FileIdentity::hash({}), empty);
}

TEST(LoadedFile, displayTextAndFormat) {
    auto file = [](Bytes data) {
        return LoadedFile{std::move(data), FileIdentity::of(ownership(0, 0, std::nullopt), {}), {}};
    };
    EXPECT_EQ(file(bytes("ok\xC3")).displayText(), "ok\xEF\xBF\xBD");
    EXPECT_EQ(file(Bytes{0xFF, 0xFE, 'h', 0, 'i', 0}).displayText(), "hi");
    Bytes longLine(1'000'001, 'x');
    EXPECT_EQ(file(longLine).displayText().size(), longLine.size());
    EXPECT_EQ(file(Bytes{'a', 0, 'b'}).textFormat(), std::nullopt);
    EXPECT_EQ(file(bytes("a\r\n")).textFormat(), (EditorTextFormat{EditorEncoding::utf8, LineEnding::crlf, false}));
}

}  // namespace ZORVIK_UNITY_ID
