#include "Zvik/ZvikCore.h"

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>

using namespace zorvik::zvik;

namespace ZORVIK_UNITY_ID {

using Request = ZvikCore::Request;

struct ParseCase {
    std::vector<std::string> arguments;
    std::optional<Request> expected;
};

Request paths(std::vector<std::string> p) { return ZvikCore::Paths{std::move(p)}; }
Request list(bool nul, bool other) { return ZvikCore::List{{nul, other}}; }

TEST(ZvikCoreTest, ParsesTheCommandLine) {
    const std::vector<ParseCase> cases{
        {{}, paths({})},
        {{"a"}, paths({"a"})},
        {{"a", "b"}, paths({"a", "b"})},
        {{"a", "b", "c"}, std::nullopt},
        {{""}, paths({""})},
        {{"--version"}, ZvikCore::Version{}},
        {{"-h"}, ZvikCore::Help{}},
        {{"--help"}, ZvikCore::Help{}},
        {{"--version", "x"}, std::nullopt},
        {{"-h", "x"}, std::nullopt},
        {{"x", "--help"}, std::nullopt},
        {{"--", "-0", "-h"}, paths({"-0", "-h"})},
        {{"--", "--"}, paths({"--"})},
        {{"-"}, std::nullopt},
        {{"-x"}, std::nullopt},
        {{"-o", "-0"}, list(true, true)},
        {{"-0", "-o"}, list(true, true)},
        {{"-0", "-0", "-o"}, list(true, true)},
        {{"-o"}, list(false, true)},
        {{"-0", "a"}, std::nullopt},
        {{"a", "-o"}, std::nullopt},
        {{"-0", "--"}, list(true, false)},
        {{"-0", "--", "a"}, std::nullopt},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& a : c.arguments) shown += "[" + a + "]";
        EXPECT_EQ(ZvikCore::parse(c.arguments), c.expected) << shown;
    }
}

TEST(ZvikCoreTest, NameIsTheLastPieceOfArgumentZero) {
    const std::map<std::string, std::string> cases{
        {"/usr/local/bin/zvik", "zvik"}, {"tools/zv/", "zv"}, {"", "zvik"}, {"///", "zvik"}, {"zv", "zv"}};
    for (const auto& [argumentZero, name] : cases) EXPECT_EQ(ZvikCore::name(argumentZero), name) << argumentZero;
}

TEST(ZvikCoreTest, RecognisesURLSchemes) {
    for (const char* url : {"file:///tmp", "sftp://host/x", "a1+.-://x", "Z://"})
        EXPECT_TRUE(ZvikCore::hasScheme(url)) << url;
    for (const char* path : {"1a://x", "://x", "dir/a://b", "a:b", "file:/tmp", "/tmp/x", "rel/x", "", "\xc3\xa4://x"})
        EXPECT_FALSE(ZvikCore::hasScheme(path)) << path;
}

TEST(ZvikCoreTest, FoldsPathsLexically) {
    const std::map<std::string, std::string> cases{
        {"/a/./b/../c/", "/a/c"}, {"/../x", "/x"}, {"a//b", "/a/b"}, {"", "/"}, {"/", "/"}, {"/a/b/../../..", "/"}};
    for (const auto& [path, folded] : cases) EXPECT_EQ(ZvikCore::lexicallyFolded(path), folded) << path;
}

TEST(ZvikCoreTest, PrefersTheLogicalDirectoryOnlyWhenItIsTheSameFolder) {
    const auto same = [](const std::string&, const std::string&) { return true; };
    const auto other = [](const std::string&, const std::string&) { return false; };
    const std::string physical = "/data/me";
    EXPECT_EQ(ZvikCore::logicalDirectory("/home/me/link", physical, same), "/home/me/link");
    EXPECT_EQ(ZvikCore::logicalDirectory("/home/me/link", physical, other), physical);
    EXPECT_EQ(ZvikCore::logicalDirectory(std::nullopt, physical, same), physical);
    EXPECT_EQ(ZvikCore::logicalDirectory("home/me", physical, same), physical);
    EXPECT_EQ(ZvikCore::logicalDirectory("/home/./me", physical, same), physical);
    EXPECT_EQ(ZvikCore::logicalDirectory("/home/me/..", physical, same), physical);
}

// A reader over a fixed set of files that records which it was asked for.
struct FakeAppInfo {
    std::map<std::string, nlohmann::json> files;
    std::vector<std::string> asked;
    AppInfoReader reader() {
        return [this](const std::string& path) -> std::optional<nlohmann::json> {
            asked.push_back(path);
            const auto found = files.find(path);
            if (found == files.end()) return std::nullopt;
            return found->second;
        };
    }
};

TEST(ZvikCoreTest, FindsTheEnclosingApplicationByItsLayout) {
    FakeAppInfo info;
    const std::string file = "/opt/zorvik/share/zorvik/app-info.json";
    info.files[file] = {{"identifier", "quintaris.zorvik"}, {"shortVersion", "2.1"}, {"build", "245"}};
    EXPECT_EQ(ZvikCore::enclosingApp("/opt/zorvik/bin/zvik", info.reader()),
              (ZvikApp{"/opt/zorvik", "quintaris.zorvik", "2.1", "245"}));

    info.files[file] = {{"identifier", "quintaris.zorvik-brimvale"}};
    EXPECT_EQ(ZvikCore::enclosingApp("/opt/zorvik/bin/zvik", info.reader()),
              (ZvikApp{"/opt/zorvik", "quintaris.zorvik-brimvale", "?", "?"}));

    info.files[file] = {{"identifier", "quintaris.zorvik"}, {"shortVersion", 2}, {"build", nullptr}};
    EXPECT_EQ(ZvikCore::enclosingApp("/opt/zorvik/bin/zvik", info.reader())->build, "?");
    EXPECT_EQ(ZvikCore::enclosingApp("/opt/zorvik/bin/zvik", info.reader())->shortVersion, "?");

    for (const nlohmann::json& refused : {nlohmann::json{{"identifier", "quintaris.other"}},
                                          nlohmann::json{{"identifier", "Quintaris.Zorvik"}},
                                          nlohmann::json{{"identifier", 7}}, nlohmann::json{{"build", "1"}}}) {
        info.files[file] = refused;
        EXPECT_EQ(ZvikCore::enclosingApp("/opt/zorvik/bin/zvik", info.reader()), std::nullopt) << refused.dump();
    }
    info.files.clear();
    EXPECT_EQ(ZvikCore::enclosingApp("/opt/zorvik/bin/zvik", info.reader()), std::nullopt);

    // Installed straight under / the prefix is "/".
    info.files["/share/zorvik/app-info.json"] = {{"identifier", "quintaris.zorvik"}};
    EXPECT_EQ(ZvikCore::enclosingApp("/bin/zvik", info.reader())->url, "/");
}

TEST(ZvikCoreTest, AnotherLayoutIsRefusedWithoutReadingAnything) {
    FakeAppInfo info;
    for (const char* path : {"/opt/zorvik/libexec/zvik", "/opt/zorvik/Bin/zvik", "/opt/zorvik/bin.d/zvik", "zvik",
                             "/zvik"})
        EXPECT_EQ(ZvikCore::enclosingApp(path, info.reader()), std::nullopt) << path;
    EXPECT_TRUE(info.asked.empty());
}

TEST(ZvikCoreTest, TargetIsTheInstanceLaunchedFirst) {
    using namespace std::chrono;
    const auto at = [](int hour) { return system_clock::time_point(hours(hour)); };
    const std::string own = "/own";
    EXPECT_EQ(ZvikCore::target(own, {}), own);
    EXPECT_EQ(ZvikCore::target(own, {{700, at(10), "/ten"}, {900, at(9), "/nine"}}), "/nine");
    EXPECT_EQ(ZvikCore::target(own, {{900, at(9), "/high"}, {700, at(9), "/low"}}), "/low");
    EXPECT_EQ(ZvikCore::target(own, {{5, std::nullopt, "/undated"}, {900, at(9), "/dated"}}), "/dated");
    EXPECT_EQ(ZvikCore::target(own, {{9, std::nullopt, "/nine"}, {4, std::nullopt, "/four"}}), "/four");
    EXPECT_EQ(ZvikCore::target(own, {{1, at(8), std::nullopt}, {2, at(9), "/later"}}), own);
}

}  // namespace
