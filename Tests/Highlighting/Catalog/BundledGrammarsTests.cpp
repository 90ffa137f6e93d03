#include "Highlighting/Catalog/BundledGrammars.h"

#include "Highlighting/Catalog/CatalogPrinters.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace ZORVIK_UNITY_ID {
using zorvik::filekitcore::PosixError;
using zorvik::highlighting::BundledGrammars;
using zorvik::highlighting::BundledGrammarsError;
using zorvik::highlighting::GrammarManifest;
using nlohmann::json;


class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "zorvik-grammars-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempFolder() { std::filesystem::remove_all(path_); }
    const std::string& path() const { return path_; }
    void write(const std::string& name, const std::string& bytes) const {
        const std::filesystem::path file = std::filesystem::path(path_) / name;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << bytes;
    }

private:
    std::string path_;
};

json entry(const std::string& id, const std::string& scope) {
    return {{"id", id},
            {"file", id + ".json"},
            {"scopeName", scope},
            {"sha256", "00"},
            {"extensions", {id}},
            {"fileNames", json::array()},
            {"fileNamePatterns", json::array()},
            {"shebangs", json::array()},
            {"injectTo", json::array()},
            {"source", "here"},
            {"commit", "c"},
            {"spdx", "MIT"},
            {"copyright", {"(c) us"}}};
}

json manifest(const json& entries, int schema = 1) { return {{"schema", schema}, {"grammars", entries}}; }

TEST(BundledGrammars, ManifestKeepsEntriesInFileOrder) {
    TempFolder folder;
    json first = entry("a", "source.same");
    first["extra"] = {{"ignored", true}};
    first["notice"] = nullptr;
    first["firstLinePrefix"] = "#!";
    json second = entry("b", "source.same");
    second["note"] = "second";
    folder.write("manifest.json", manifest({first, second}).dump());
    folder.write("a.json", "{\"scopeName\":\"source.same\"}");
    folder.write("sub/b.json", "b");

    const BundledGrammars grammars = BundledGrammars::load(folder.path());
    ASSERT_EQ(grammars.manifest().grammars.size(), 2u);
    EXPECT_EQ(grammars.manifest().grammars[0].id, "a");
    EXPECT_EQ(grammars.manifest().grammars[0].firstLinePrefix, "#!");
    EXPECT_EQ(grammars.manifest().grammars[0].notice, std::nullopt);
    EXPECT_EQ(grammars.manifest().grammars[1].id, "b");
    EXPECT_EQ(grammars.manifest().grammars[1].note, "second");
    EXPECT_EQ(grammars.data("a.json"), "{\"scopeName\":\"source.same\"}");
    EXPECT_EQ(grammars.data("sub/b.json"), "b");
    EXPECT_EQ(GrammarManifest::decode(grammars.manifest().encode()), grammars.manifest());

    // A safe name of no file fails with the file system's error.
    const auto missing = grammars.data("missing.json");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().errnoValue(), ENOENT);
    EXPECT_FALSE(missing.error().is<BundledGrammarsError>());
    const auto folderRead = grammars.data("sub");
    ASSERT_FALSE(folderRead);
    EXPECT_FALSE(folderRead.error().is<BundledGrammarsError>());

    for (const std::string name : {"../a.json", "/etc/passwd", "", "sub//b.json", "./a.json", "sub/./b.json", "sub/",
                                   "sub/..", "sub/../a.json"}) {
        const auto refused = grammars.data(name);
        ASSERT_FALSE(refused) << name;
        EXPECT_EQ(refused.error(), zorvik::filekitcore::AnyError(
                                       BundledGrammarsError(BundledGrammarsError::Kind::invalidPath, name)))
            << name;
    }
}

TEST(BundledGrammars, AnyManifestProblemDisablesEverything) {
    std::vector<std::pair<std::string, std::string>> cases;
    cases.emplace_back("schema 2", manifest({entry("a", "source.a")}, 2).dump());
    json noDigest = entry("b", "source.b");
    noDigest.erase("sha256");
    cases.emplace_back("missing sha256", manifest({entry("a", "source.a"), noDigest}).dump());
    json textExtensions = entry("b", "source.b");
    textExtensions["extensions"] = "b";
    cases.emplace_back("extensions as a string", manifest({entry("a", "source.a"), textExtensions}).dump());
    json nullFile = entry("b", "source.b");
    nullFile["file"] = nullptr;
    cases.emplace_back("null file", manifest({nullFile}).dump());
    json numberNote = entry("b", "source.b");
    numberNote["note"] = 3;
    cases.emplace_back("optional of the wrong type", manifest({numberNote}).dump());
    cases.emplace_back("schema as text", json{{"schema", "1"}, {"grammars", json::array()}}.dump());
    cases.emplace_back("schema as a fraction", json{{"schema", 1.5}, {"grammars", json::array()}}.dump());
    cases.emplace_back("no grammars", json{{"schema", 1}}.dump());
    cases.emplace_back("not JSON", "{\"schema\": 1,");
    cases.emplace_back("no manifest", "");

    for (const auto& [name, text] : cases) {
        TempFolder folder;
        if (name != "no manifest") folder.write("manifest.json", text);
        folder.write("a.json", "{}");
        const BundledGrammars grammars = BundledGrammars::load(folder.path());
        EXPECT_EQ(grammars.manifest(), GrammarManifest{}) << name;
        EXPECT_EQ(grammars.data("a.json").error(),
                  zorvik::filekitcore::AnyError(BundledGrammarsError(BundledGrammarsError::Kind::unavailable, "a.json")))
            << name;
    }
}

TEST(BundledGrammars, SafeRelativePaths) {
    struct Case {
        std::string path;
        bool safe;
    };
    const std::vector<Case> cases{
        {"a.json", true},  {"sub/a.json", true}, {"~a", true},   {"a\\..\\b", true}, {"..a/b..", true},
        {"", false},       {"/a", false},        {"a//b", false}, {"a/", false},      {"./a", false},
        {"a/.", false},    {"..", false},        {"a/../b", false}, {"/", false},
    };
    for (const Case& c : cases) EXPECT_EQ(BundledGrammars::isSafeRelativePath(c.path), c.safe) << c.path;
}

}  // namespace ZORVIK_UNITY_ID
