#include "LumoraCore/TextMate/Model/JSONKeyOrder.h"
#include "Support/BuildPaths.h"
#include "LumoraCore/TextMate/Model/RawGrammar.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace zorvik::lumoracore;
using nlohmann::json;
namespace fs = std::filesystem;

extern char** environ;

namespace ZORVIK_UNITY_ID {

const fs::path staged = fs::path(ZORVIK_STAGED_RESOURCES);

std::string contentOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

std::string sha256Hex(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) hex += fmt::format("{:02x}", digest[i]);
    return hex;
}

json stagedManifest() {
    const std::string text = contentOf(staged / "grammars/manifest.json");
    const json manifest = json::parse(text, nullptr, false);
    EXPECT_FALSE(manifest.is_discarded()) << "no readable grammars/manifest.json in " << staged;
    return manifest.is_discarded() ? json::object() : manifest;
}

TEST(ShippedGrammars, EachDecodesFromItsTextAsFromItsDocumentTree) {
    const json manifest = stagedManifest();
    ASSERT_TRUE(manifest.contains("grammars"));
    for (const json& entry : manifest.at("grammars")) {
        const std::string file = entry.at("file").get<std::string>();
        SCOPED_TRACE(file);
        const std::string text = contentOf(staged / "grammars" / file);
        const auto read = RawGrammar::decodePreservingKeyOrder(text);
        const auto tree = RawGrammar::decodeTree(json::parse(text));
        ASSERT_TRUE(read) << read.error().describe();
        ASSERT_TRUE(tree) << tree.error().describe();
        EXPECT_EQ(*read, *tree);
        EXPECT_EQ(read->encode(), tree->encode());
        if (tree->injections) {
            EXPECT_EQ(read->injectionKeyOrder, JSONKeyOrder::keys({"injections"}, text));
        }
    }
}

TEST(ShippedGrammars, TheManifestListsEachStagedFileWithItsScopeAndDigest) {
    const json manifest = stagedManifest();
    ASSERT_EQ(manifest.value("schema", 0), 1);
    const json& entries = manifest.at("grammars");
    ASSERT_EQ(entries.size(), 59u);

    const std::set<std::string> accepted{"MIT", "Apache-2.0", "BSD-2-Clause", "BSD-3-Clause", "ISC"};
    const std::vector<std::string> lists{"extensions", "fileNames", "fileNamePatterns", "shebangs", "injectTo", "copyright"};
    std::set<std::string> ids, scopes, files{"manifest.json"};
    // What the language table compares lower-cased: one grammar per extension, name and pattern.
    std::map<std::string, std::map<std::string, std::string>> claimed;
    for (const json& entry : entries) {
        const std::string id = entry.at("id").get<std::string>();
        SCOPED_TRACE(id);
        EXPECT_TRUE(ids.insert(id).second) << "listed twice";
        for (const char* key : {"file", "scopeName", "sha256", "source", "commit", "spdx"})
            ASSERT_TRUE(entry.contains(key) && entry[key].is_string()) << key;
        for (const std::string& key : lists) {
            ASSERT_TRUE(entry.contains(key) && entry[key].is_array()) << key;
            for (const json& item : entry[key]) ASSERT_TRUE(item.is_string() && !item.get<std::string>().empty()) << key;
        }
        if (entry.contains("firstLinePrefix")) {
            EXPECT_TRUE(entry["firstLinePrefix"].is_string());
        }
        EXPECT_TRUE(accepted.contains(entry["spdx"].get<std::string>())) << entry["spdx"];
        EXPECT_FALSE(entry["source"].get<std::string>().empty());
        EXPECT_EQ(entry["commit"].get<std::string>().size(), 40u);
        EXPECT_TRUE(entry.contains("notice") && entry["notice"].is_string() && !entry["notice"].get<std::string>().empty());
        EXPECT_EQ(entry.value("note", ""), "from the npm package tm-grammars 1.32.22");

        const std::string file = entry["file"].get<std::string>();
        EXPECT_EQ(file, id + ".json");
        files.insert(file);
        const std::string bytes = contentOf(staged / "grammars" / file);
        ASSERT_FALSE(bytes.empty()) << file;
        EXPECT_EQ(entry["sha256"].get<std::string>(), sha256Hex(bytes));
        const auto grammar = RawGrammar::decode(bytes);
        ASSERT_TRUE(grammar.has_value()) << grammar.error().describe();
        EXPECT_EQ(grammar->scopeName, entry["scopeName"].get<std::string>());
        EXPECT_TRUE(scopes.insert(grammar->scopeName).second) << "a second grammar of " << grammar->scopeName;

        for (const char* key : {"extensions", "fileNames", "fileNamePatterns", "shebangs"}) {
            for (const json& item : entry[key]) {
                std::string name = item.get<std::string>();
                for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                if (std::string_view(key) == "extensions") {
                    EXPECT_NE(name.front(), '.') << name;
                }
                const auto [at, added] = claimed[key].emplace(name, id);
                EXPECT_TRUE(added) << key << " " << name << " is claimed by " << at->second << " too";
            }
        }
    }
    // Injections go into grammars that ship.
    for (const json& entry : entries)
        for (const json& target : entry["injectTo"]) EXPECT_TRUE(scopes.contains(target.get<std::string>())) << target;
    // Nothing else lies in the folder.
    std::set<std::string> present;
    for (const auto& item : fs::directory_iterator(staged / "grammars")) present.insert(item.path().filename().string());
    EXPECT_EQ(present, files);
}

TEST(ShippedGrammars, EachGrammarDecodesEncodesAndDecodesEqual) {
    const json manifest = stagedManifest();
    ASSERT_TRUE(manifest.contains("grammars"));
    for (const json& entry : manifest["grammars"]) {
        const std::string file = entry.at("file").get<std::string>();
        SCOPED_TRACE(file);
        const auto first = RawGrammar::decodePreservingKeyOrder(contentOf(staged / "grammars" / file));
        ASSERT_TRUE(first.has_value()) << first.error().describe();
        EXPECT_FALSE(first->patterns.empty() && first->repository.isEmpty() && !first->injections);
        const auto again = RawGrammar::decode(first->encode().dump());
        ASSERT_TRUE(again.has_value()) << again.error().describe();
        EXPECT_EQ(*again, *first);
    }
}

TEST(ShippedGrammars, TheLicenceTextNamesEveryGrammarWithItsRevisionAndLicence) {
    const std::string licence = contentOf(staged / "licenses/LICENSE-TextMate-Grammatiken.txt");
    ASSERT_FALSE(licence.empty());
    EXPECT_NE(licence.find("tm-grammars 1.32.22"), std::string::npos);
    const json manifest = stagedManifest();
    ASSERT_TRUE(manifest.contains("grammars"));
    for (const json& entry : manifest["grammars"]) {
        const std::string id = entry.at("id").get<std::string>();
        SCOPED_TRACE(id);
        EXPECT_NE(licence.find(fmt::format("Grammatik: {} ({})\n", id, entry["scopeName"].get<std::string>())), std::string::npos);
        EXPECT_NE(licence.find(entry["commit"].get<std::string>()), std::string::npos);
        EXPECT_NE(licence.find(entry["notice"].get<std::string>()), std::string::npos);
    }
}

// The assembler run on a package laid out by the test: which grammars it accepts.
class GrammarAssembly : public ::testing::Test {
protected:
    fs::path root;
    fs::path resources() const { return root / "grammars"; }
    fs::path share() const { return root / "share"; }
    fs::path package() const { return resources() / "node_modules/tm-grammars"; }

    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "zorvik-assembly-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
    }
    void TearDown() override { fs::remove_all(root); }

    // A package of the given version whose records, NOTICE sections and grammars are given.
    void lay(const std::string& version, const std::vector<json>& records, const std::string& notice) {
        write(resources() / "package.json", R"({"private":true,"dependencies":{"tm-grammars":"1.0.0"}})");
        write(package() / "package.json", json{{"name", "tm-grammars"}, {"type", "module"}, {"version", version}}.dump());
        write(package() / "index.js", "export const grammars = " + json(records).dump() + ";\nexport const injections = [];\n");
        write(package() / "NOTICE", "THIRD-PARTY SOFTWARE NOTICES AND INFORMATION\n\n" + notice);
        write(package() / "LICENSE", "MIT License\n\nCopyright (c) the package's authors\n");
        json languages = json::array();
        for (const json& record : records) {
            const std::string name = record["name"].get<std::string>();
            write(package() / "grammars" / (name + ".json"),
                  json{{"name", name}, {"scopeName", record["scopeName"]}, {"patterns", json::array({{{"match", "x"}, {"name", "k"}}})}}.dump(2));
            languages.push_back({{"id", name}, {"extensions", {name}}, {"fileNames", json::array()}, {"fileNamePatterns", json::array()},
                                 {"shebangs", json::array()}, {"injectTo", json::array()}});
        }
        write(resources() / "languages.json", json{{"grammars", languages}}.dump(2));
    }

    struct Run {
        int status;
        std::string errors;
    };
    Run assemble() const {
        const std::string node = ZORVIK_NODE_PROGRAM, script = ZORVIK_GRAMMAR_ASSEMBLER;
        const std::string from = resources().string(), to = share().string();
        const fs::path errFile = root / "stderr";
        std::vector<char*> argv{const_cast<char*>(node.c_str()), const_cast<char*>(script.c_str()), const_cast<char*>(from.c_str()),
                                const_cast<char*>(to.c_str()), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = 0;
        const int rc = ::posix_spawn(&pid, node.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) return {-1, "could not start " + node};
        int status = 0;
        ::waitpid(pid, &status, 0);
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, contentOf(errFile)};
    }
};

json record(const std::string& name, const std::optional<std::string>& licence) {
    json r{{"name", name},
           {"scopeName", "source." + name},
           {"sha", std::string(40, 'a')},
           {"source", "https://example.invalid/" + name + ".json"},
           {"byteSize", 10}};
    if (licence) r["license"] = *licence;
    return r;
}

std::string section(const std::string& files, const std::string& spdx, const std::string& text) {
    return std::string(90, '=') + "\nFiles:   " + files + "\nLicense: https://example.invalid/LICENSE\nSPDX:    " + spdx + "\n" +
           std::string(90, '-') + "\n" + text + "\n\n";
}

TEST_F(GrammarAssembly, AcceptedLicencesAreStagedWithTheirNoticeAndCopyrightLines) {
    // A licence text may hold lines of "=" of its own; only a line of "=" before "Files:" starts a section.
    lay("1.0.0", {record("one", "MIT"), record("two", "BSD-3-Clause")},
        section("one.json, other.json", "MIT", "MIT License\n\nCopyright (c) 2020 Ann Example\n=====\nPermission is granted.") +
            section("two.json", "BSD-3-Clause", "Copyright 2019 Bob Example\ncopyright license to reproduce\nCopyright [yyyy] [name]"));
    const Run run = assemble();
    ASSERT_EQ(run.status, 0) << run.errors;
    const json manifest = json::parse(contentOf(share() / "grammars/manifest.json"));
    ASSERT_EQ(manifest["grammars"].size(), 2u);
    const json& one = manifest["grammars"][0];
    EXPECT_EQ(one["id"], "one");
    EXPECT_EQ(one["spdx"], "MIT");
    EXPECT_EQ(one["commit"], std::string(40, 'a'));
    EXPECT_EQ(one["copyright"], json({"Copyright (c) 2020 Ann Example"}));
    EXPECT_EQ(one["notice"], "MIT License\n\nCopyright (c) 2020 Ann Example\n=====\nPermission is granted.");
    EXPECT_EQ(one["note"], "from the npm package tm-grammars 1.0.0");
    EXPECT_FALSE(one.contains("firstLinePrefix"));
    EXPECT_EQ(manifest["grammars"][1]["copyright"], json({"Copyright 2019 Bob Example"}));
    EXPECT_EQ(one["sha256"], sha256Hex(contentOf(share() / "grammars/one.json")));
    const std::string licence = contentOf(share() / "licenses/LICENSE-TextMate-Grammatiken.txt");
    EXPECT_NE(licence.find("Grammatik: one (source.one)"), std::string::npos);
    EXPECT_NE(licence.find("Grammatik: two (source.two)"), std::string::npos);
    EXPECT_NE(licence.find("Copyright (c) the package's authors"), std::string::npos);
}

TEST_F(GrammarAssembly, AGrammarWithoutAnAcceptedLicenceOrNoticeFailsAndStagesNothing) {
    const std::string mit = section("good.json", "MIT", "Copyright (c) 2020 Ann Example");
    struct Case {
        const char* name;
        std::string version;
        std::optional<std::string> licence;
        std::string notice;
        std::string error;
    };
    const std::vector<Case> cases{
        {"GPL", "1.0.0", "GPL-3.0", mit + section("bad.json", "GPL-3.0", "GNU GPL"), "bad: licence GPL-3.0 is not accepted"},
        {"no licence stated", "1.0.0", std::nullopt, mit + section("bad.json", "NOASSERTION", "Copyright (c) x"),
         "bad: licence (none stated) is not accepted"},
        {"no NOTICE section", "1.0.0", "MIT", mit, "bad: no NOTICE section"},
        {"records and NOTICE disagree", "1.0.0", "MIT", mit + section("bad.json", "Apache-2.0", "Apache"),
         "bad: the records say MIT, the NOTICE section says Apache-2.0"},
        {"another version installed", "1.0.1", "MIT", mit + section("bad.json", "MIT", "Copyright (c) x"),
         "tm-grammars 1.0.1 is installed, 1.0.0 is pinned: run scripts/bootstrap"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root);
        fs::create_directories(root);
        lay(c.version, {record("good", "MIT"), record("bad", c.licence)}, c.notice);
        const Run run = assemble();
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.errors.find(c.error), std::string::npos) << run.errors;
        EXPECT_FALSE(fs::exists(share())) << "a failed run staged files";
    }
}

}  // namespace ZORVIK_UNITY_ID
