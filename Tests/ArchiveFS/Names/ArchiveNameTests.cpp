#include "ArchiveFS/Names/ArchiveName.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace zorvik::archivefs {
namespace ZORVIK_UNITY_ID {

using Reason = UnsafeNameReason;
using Components = std::vector<std::string>;

struct NameCase {
    std::string raw;
    ArchiveFormat format;
    bool windowsHost;
    std::optional<std::string> unicodePath;
    std::optional<Components> safe;  // none: unsafe with `reason`
    Reason reason = Reason::empty;
};

TEST(ArchiveName, DecodingTable) {
    const auto zip = ArchiveFormat::zip, tar = ArchiveFormat::tar, raw = ArchiveFormat::raw;
    const std::string c255(255, 'c'), c256(256, 'c');
    // Three components of 255 bytes and their separators: 768 bytes.
    const std::string three = c255 + "/" + c255 + "/" + c255 + "/";
    const std::string euro = "\xE2\x82\xAC";
    const NameCase cases[] = {
        {"", zip, false, {}, {}, Reason::empty},
        {".", tar, false, {}, Components{}},
        {"./", tar, false, {}, Components{}},
        {".//./", zip, false, {}, Components{}},
        {"a//b/./c/", tar, false, {}, Components{"a", "b", "c"}},
        {"dir/", zip, false, {}, Components{"dir"}},
        {"a/../b", tar, false, {}, {}, Reason::parentComponent},
        {"..", zip, false, {}, {}, Reason::parentComponent},
        {"../x", raw, false, {}, {}, Reason::parentComponent},
        {".../..a", tar, false, {}, Components{"...", "..a"}},
        {"/etc/x", tar, false, {}, {}, Reason::absolute},
        {"/etc/x", zip, true, {}, {}, Reason::absolute},
        {"C:/x", tar, false, {}, {}, Reason::absolute},
        {"c:\\x", tar, false, {}, {}, Reason::absolute},
        {"C:x", zip, true, {}, Components{"C:x"}},
        {"\\\\server\\share", tar, false, {}, {}, Reason::absolute},
        {"\\\\server\\share", zip, false, {}, {}, Reason::absolute},
        {"\\x", zip, true, {}, {}, Reason::absolute},
        {"a\\b", zip, true, {}, Components{"a", "b"}},
        {"a\\..\\b", zip, true, {}, {}, Reason::parentComponent},
        {"a\\b", zip, false, {}, Components{"a\\b"}},
        {"a\\b", tar, true, {}, Components{"a\\b"}},  // Windows rules only for zip
        {"\\x", tar, false, {}, Components{"\\x"}},
        {"\x84", zip, false, {}, Components{"\xC3\xA4"}},          // code page 437
        {"\xC3\xA4", zip, false, {}, Components{"\xC3\xA4"}},      // UTF-8 without the flag
        // Tar and raw names that are not UTF-8 keep their bytes.
        {"\x84\xFF", tar, false, {}, Components{"\x84\xFF"}},
        {"d\xE9j\xE0/caf\xE9.txt", tar, false, {}, Components{"d\xE9j\xE0", "caf\xE9.txt"}},
        {"bad\xFF.txt", raw, false, {}, Components{"bad\xFF.txt"}},
        {"\x84\xFF", zip, false, {}, Components{"\xC3\xA4\xC2\xA0"}},
        {"raw", zip, false, std::string("uni/code"), Components{"uni", "code"}},
        {"raw", zip, false, std::string("\xFF"), Components{"raw"}},  // invalid field ignored
        {"raw", zip, false, std::string(), Components{}},             // empty field names the root
        {"../raw", zip, false, std::string("fine"), Components{"fine"}},
        {std::string("a\0b", 3), tar, false, {}, {}, Reason::nul},
        {std::string("../\0", 4), zip, false, {}, {}, Reason::nul},  // NUL is judged before ".."
        {c255, tar, false, {}, Components{c255}},
        {"x/" + c256, tar, false, {}, {}, Reason::componentTooLong},
        {three + c255, tar, false, {}, Components{c255, c255, c255, c255}},  // 1023 bytes
        {three + std::string(254, 'c') + "/x", tar, false, {}, {}, Reason::pathTooLong},  // 1024 bytes
        // A multi-byte character counts with all its bytes.
        {three + std::string(249, 'c') + euro + "/ab", tar, false, {}, Components{c255, c255, c255, std::string(249, 'c') + euro, "ab"}},
        {three + std::string(250, 'c') + euro + "/ab", tar, false, {}, {}, Reason::pathTooLong},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        ArchiveName name = ArchiveName::decode(c.raw, false, c.unicodePath, c.windowsHost, c.format);
        if (c.safe) {
            EXPECT_EQ(name, ArchiveName::safe(*c.safe));
        } else {
            EXPECT_EQ(name, ArchiveName::unsafe(c.reason, c.raw));
        }
    }
}

TEST(ArchiveName, UTF8FlagTakesNoPart) {
    for (bool flag : {false, true}) {
        EXPECT_EQ(ArchiveName::decode("\x84", flag, std::nullopt, false, ArchiveFormat::zip),
                  ArchiveName::safe({"\xC3\xA4"}));
        EXPECT_EQ(ArchiveName::decode("\xC3\xA4", flag, std::nullopt, false, ArchiveFormat::zip),
                  ArchiveName::safe({"\xC3\xA4"}));
    }
}

TEST(ArchiveName, SevenZipNamesAreUTF16LittleEndian) {
    const std::string ok("a\0/\0\xE4\0", 6);
    EXPECT_EQ(ArchiveName::decode(ok, false, std::nullopt, false, ArchiveFormat::sevenZip),
              ArchiveName::safe({"a", "\xC3\xA4"}));
    const std::string odd("a\0b", 3);
    const std::string loneSurrogate("\x00\xD8" "a\0", 4);
    for (const auto& bad : {odd, loneSurrogate}) {
        EXPECT_EQ(ArchiveName::decode(bad, false, std::nullopt, false, ArchiveFormat::sevenZip),
                  ArchiveName::unsafe(UnsafeNameReason::undecodable, bad));
    }
}

TEST(ArchiveName, CodePage437KeepsControlBytesAndCoversTheUpperHalf) {
    EXPECT_EQ(ArchiveName::cp437(std::string("\x01\x7F", 2)), std::string("\x01\x7F", 2));
    EXPECT_EQ(ArchiveName::cp437("\x80\xFE"), "\xC3\x87\xE2\x96\xA0");  // Ç ■
}

}  // namespace
}  // namespace zorvik::archivefs
