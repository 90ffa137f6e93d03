// The checks on text that comes from a server: returned paths and texts shown to the user.

#include "RemoteFS/SFTP/ForeignText.h"
#include "RemoteFS/SFTP/SFTPPathCheck.h"

#include <gtest/gtest.h>

namespace zorvik::remotefs {
namespace ZORVIK_UNITY_ID {

std::optional<std::string> check(std::string_view text) {
    return SFTPPathCheck::absolutePath(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

TEST(ServerTextTests, AbsolutePathAcceptsOnlyCanonicalAbsolutePaths) {
    const std::string longest = std::string(255, 'a');
    std::string fourKiB = "/";
    while (fourKiB.size() + 201 <= 4096) fourKiB.append(200, 'b').append("/");
    fourKiB.append(4096 - fourKiB.size(), 'c');
    ASSERT_EQ(fourKiB.size(), 4096u);
    struct Case {
        std::string path;
        bool accepted;
    };
    const Case cases[] = {
        {"/", true},
        {"/home/user", true},
        {"/home/my files/Übersicht", true},
        {"/" + longest, true},
        {"/" + [] { std::string s; for (int i = 0; i < 85; ++i) s += "\xE2\x82\xAC"; return s; }(), true},
        {"/\xF0\x9F\x98\x80" + std::string(253, 'a'), true},   // 2 + 253 = 255 UTF-16 units
        {"/\xF0\x9F\x98\x80" + std::string(254, 'a'), false},  // 256 units
        {"/" + longest + "a", false},
        {fourKiB, true},
        {fourKiB + "c", false},
        {"", false},
        {"home/user", false},
        {"//home", false},
        {"/home//user", false},
        {"/home/", false},
        {"/home/./user", false},
        {"/home/..", false},
        {"/.", false},
        {"/home/\xFF" "A", true},  // bytes that are not UTF-8 name a folder as well
        {std::string("/a\0b", 4), false},
    };
    for (const auto& c : cases) {
        const auto result = check(c.path);
        EXPECT_EQ(result.has_value(), c.accepted) << c.path.substr(0, 40);
        if (result) {
            EXPECT_EQ(*result, c.path);
        }
    }
}

TEST(ServerTextTests, ShownDropsControlAndDirectionCharactersAndCountsCharacters) {
    struct Case {
        std::string text;
        std::int64_t limit;
        std::string shown;
    };
    const Case cases[] = {
        {"line\none\ttab\r", 256, "lineonetab"},
        {"evil\xE2\x80\xAEgnp.exe", 256, "evilgnp.exe"},                    // U+202E
        {"\xE2\x81\xA6x\xE2\x81\xA9\xD8\x9C\xE2\x80\x8Ey\xE2\x80\x8F", 256, "xy"},  // U+2066, 2069, 061C, 200E, 200F
        {"a\x7F" "b\xC2\x80\xC2\x9F" "c\xC2\xA0", 256, "abc\xC2\xA0"},          // DEL and C1 controls go, NBSP stays
        {"abcde", 3, "abc"},
        {"e\xCC\x81" "e\xCC\x81" "e\xCC\x81" "e\xCC\x81", 3, "e\xCC\x81" "e\xCC\x81" "e\xCC\x81"},
        {"\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA!", 1, "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA"},  // a flag is one character
        {"a\nb", 0, ""},
        {"\n\t", 10, ""},
        {"ok\xFFok", 256, "ok\xEF\xBF\xBDok"},
    };
    for (const auto& c : cases) EXPECT_EQ(ForeignText::shown(c.text, c.limit), c.shown) << c.text;
}

}  // namespace
}  // namespace zorvik::remotefs
