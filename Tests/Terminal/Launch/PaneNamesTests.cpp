#include "Terminal/Launch/PaneNames.h"

#include "Platform/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

using namespace zorvik::terminal;
using zorvik::platform::testing::TempFolder;
namespace fs = std::filesystem;

namespace ZORVIK_UNITY_ID {

std::string bytesOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

using namespace std::string_literals;

TEST(PaneNamesFileWrite, FieldsInOrderOtherLeftRight) {
    struct Row {
        const char* what;
        PaneNames names;
        std::string bytes;
    };
    const std::string bad = "/x/\xff";
    const Row rows[] = {
        {"none", PaneNames::none(), "\0\0\0"s},
        {"left only", PaneNames{std::nullopt, "/Users/a", std::nullopt, {}}, "\0/Users/a\0\0"s},
        {"all three", PaneNames{"/o", "/l", "/r", {U'o'}}, "/o\0/l\0/r\0"s},
        {"non-ASCII", PaneNames{"/Gr\xc3\xbc\xc3\x9f" "e", std::nullopt, std::nullopt, {}}, "/Gr\xc3\xbc\xc3\x9f" "e\0\0\0"s},
        {"unusable", PaneNames{"relative", "/a\xef\xbf\xbd", "/n\0ul"s, {}}, "\0\0\0"s},
        {"bad bytes", PaneNames{bad, std::nullopt, "/ok", {}}, "\0\0/ok\0"s},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        TempFolder dir;
        ASSERT_TRUE(PaneNamesFile::write(row.names, dir.path()).has_value());
        EXPECT_EQ(bytesOf(dir.path() / "panes"), row.bytes);
        struct stat st {};
        ASSERT_EQ(::stat((dir.path() / "panes").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
    }
}

TEST(PaneNamesFileWrite, AShorterRewriteLeavesNothingBehindAndClearRemoves) {
    TempFolder dir;
    ASSERT_TRUE(PaneNamesFile::write("/a/long/other/folder"s, "/left"s, "/right"s, dir.path()));
    ASSERT_TRUE(PaneNamesFile::write(std::nullopt, "/l"s, std::nullopt, dir.path()));
    EXPECT_EQ(bytesOf(dir.path() / "panes"), "\0/l\0\0"s);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
    EXPECT_TRUE(PaneNamesFile::clear(dir.path()));
    EXPECT_FALSE(fs::exists(dir.path() / "panes"));
    EXPECT_TRUE(PaneNamesFile::clear(dir.path()));  // nothing there
    EXPECT_TRUE(fs::is_empty(dir.path()));
    fs::create_directory(dir.path() / "panes");
    EXPECT_FALSE(PaneNamesFile::clear(dir.path()));
    auto failed = PaneNamesFile::write(PaneNames::none(), dir.path() / "missing");
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(failed.error().code, ENOENT);
}

TEST(PaneNamesValue, LettersAndUsability) {
    const PaneNames names{"/o", "/l", "/r\xef\xbf\xbd", {}};
    EXPECT_EQ(names.value(U'o'), "/o"s);
    EXPECT_EQ(names.value(U'l'), "/l"s);
    EXPECT_EQ(names.value(U'r'), std::nullopt);  // unusable
    for (char32_t letter : {U'x', U'L', U'O', U'R'}) EXPECT_EQ(names.value(letter), std::nullopt);
    const PaneNames all{"/o", "/l", "/r", {}};
    EXPECT_EQ(all.value(U'x'), std::nullopt);
    EXPECT_EQ(PaneNames::none().value(U'o'), std::nullopt);
    EXPECT_NE(all, (PaneNames{"/o", "/l", "/r", {U'l'}}));
}

}  // namespace ZORVIK_UNITY_ID
