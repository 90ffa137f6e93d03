#include "FileKitCore/Text/TextDecoding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zorvik::filekitcore {
namespace ZORVIK_UNITY_ID {

using V = TextEncodingVerdict;

std::vector<std::uint8_t> bytesOf(std::string_view s) { return {s.begin(), s.end()}; }

const std::string R = "\xEF\xBF\xBD";  // U+FFFD

TEST(TextDecoding, ClassifiesAndDecodes) {
    struct Case {
        std::string name;
        std::string bytes;
        V verdict;
        std::optional<std::string> text;
    };
    using namespace std::string_literals;
    const Case cases[] = {
        {"empty", "", V::utf8, ""},
        {"single FF, too short for a mark", "\xFF", V::utf8, R},
        {"UTF-32 LE mark wins over UTF-16 LE", "\xFF\xFE\0\0h\0\0\0"s, V::binary, std::nullopt},
        {"UTF-32 BE mark", "\0\0\xFE\xFF\0\0\0h"s, V::binary, std::nullopt},
        {"UTF-16 LE", "\xFF\xFE" "A\0"s, V::utf16LE, "A"},
        {"UTF-16 BE", "\xFE\xFF\0A"s, V::utf16BE, "A"},
        {"UTF-16 LE mark only", "\xFF\xFE", V::utf16LE, ""},
        {"UTF-16 LE surrogate pair", "\xFF\xFE\x3D\xD8\x00\xDE"s, V::utf16LE, "\xF0\x9F\x98\x80"},
        {"UTF-16 BE non-ASCII", "\xFE\xFF\0\xE9\x20\xAC"s, V::utf16BE, "\xC3\xA9\xE2\x82\xAC"},
        {"UTF-16 unpaired high surrogate", "\xFF\xFE\x00\xD8" "A\0"s, V::utf16LE, std::nullopt},
        {"UTF-16 lone low surrogate", "\xFE\xFF\xDC\x00"s, V::utf16BE, std::nullopt},
        {"UTF-16 odd byte count", "\xFF\xFE" "A"s, V::utf16LE, std::nullopt},
        {"UTF-16 without a mark", "A\0B\0C\0"s, V::binary, std::nullopt},
        {"UTF-8 mark dropped", "\xEF\xBB\xBF" "A", V::utf8, "A"},
        {"UTF-8 mark only at the start is dropped", "\xEF\xBB\xBF\xEF\xBB\xBF", V::utf8, "\xEF\xBB\xBF"},
        {"valid UTF-8 passes", "gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80", V::utf8, "gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80"},
        {"ISO 8859-1 letters", "caf\xE9 na\xEFve", V::utf8, "caf" + R + " na" + R + "ve"},
        // One replacement per maximal subpart.
        {"truncated three-byte sequence", "\xE2\x82" "A", V::utf8, R + "A"},
        {"truncated at the end", "A\xF0\x9F\x98", V::utf8, "A" + R},
        {"overlong two-byte", "\xC0\xAF", V::utf8, R + R},
        {"overlong four-byte", "\xF0\x80\x80", V::utf8, R + R + R},
        {"encoded surrogate", "\xED\xA0\x80", V::utf8, R + R + R},
        {"above U+10FFFF", "\xF4\x90\x80\x80", V::utf8, R + R + R + R},
        {"stray continuation", "a\x80z", V::utf8, "a" + R + "z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto b = bytesOf(c.bytes);
        const V v = TextDecoding::classify(b);
        EXPECT_EQ(v, c.verdict);
        EXPECT_EQ(TextDecoding::decode(b, v), c.text);
    }
}

TEST(TextDecoding, ZeroByteCountsOnlyInTheFirst4096Bytes) {
    struct Case {
        std::size_t size;
        std::size_t zeroAt;
        V verdict;
    };
    const Case cases[] = {
        {4096, 4095, V::binary},
        {4097, 4095, V::binary},
        {4097, 4096, V::utf8},
        {10000, 9000, V::utf8},
        {1, 0, V::binary},
        {3000, 2999, V::binary},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "size " << c.size << " zero at " << c.zeroAt);
        std::vector<std::uint8_t> b(c.size, 'x');
        b[c.zeroAt] = 0;
        EXPECT_EQ(TextDecoding::classify(b), c.verdict);
        if (c.verdict == V::utf8) {
            const auto text = TextDecoding::decode(b, V::utf8);
            ASSERT_TRUE(text);
            ASSERT_EQ(text->size(), c.size);
            EXPECT_EQ((*text)[c.zeroAt], '\0');
        }
    }
}

TEST(TextDecoding, BinaryVerdictNeverDecodes) {
    EXPECT_EQ(TextDecoding::decode(bytesOf("plain"), V::binary), std::nullopt);
}

}  // namespace
}  // namespace zorvik::filekitcore
