// The grammars the build stages: their manifest, each grammar's checks and include replay with
// its injections, and the property-list form of each, written by Python's plistlib.

#include "Highlighting/Catalog/BundledGrammars.h"
#include "Support/BuildPaths.h"
#include "Highlighting/Catalog/CatalogPrinters.h"
#include "Highlighting/Catalog/GrammarGuard.h"
#include "Highlighting/Catalog/IncludeGraph.h"
#include "Highlighting/Catalog/LenientPlistReader.h"
#include "Platform/WholeFile.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace ZORVIK_UNITY_ID {

using zorvik::highlighting::BundledGrammars;
using zorvik::highlighting::GrammarManifest;
using zorvik::highlighting::Replay;
using zorvik::lumoracore::RawGrammar;
namespace GrammarGuard = zorvik::highlighting::GrammarGuard;
namespace IncludeGraph = zorvik::highlighting::IncludeGraph;
namespace LenientPlistReader = zorvik::highlighting::LenientPlistReader;

const std::string staged = ZORVIK_STAGED_GRAMMARS;

std::string readFile(const std::string& path) {
    const auto bytes = zorvik::platform::readWholeRegularFile(path);
    EXPECT_TRUE(bytes && *bytes) << path;
    return bytes && *bytes ? **bytes : std::string();
}

// Every shipped grammar decoded through the guard, by scope name (the first entry wins).
class ShippedGrammars : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        shipped_ = new BundledGrammars(BundledGrammars::load(staged));
        decoded_ = new std::map<std::string, RawGrammar>;
        for (const GrammarManifest::Entry& entry : shipped_->manifest().grammars) {
            const auto bytes = shipped_->data(entry.file);
            if (!bytes) continue;
            auto grammar = GrammarGuard::decodeJSON(*bytes);
            if (grammar) decoded_->emplace(entry.scopeName, std::move(*grammar));
        }
    }
    static void TearDownTestSuite() {
        delete decoded_;
        delete shipped_;
    }

    static const BundledGrammars& shipped() { return *shipped_; }
    static const std::map<std::string, RawGrammar>& decoded() { return *decoded_; }

private:
    static inline BundledGrammars* shipped_ = nullptr;
    static inline std::map<std::string, RawGrammar>* decoded_ = nullptr;
};

TEST_F(ShippedGrammars, ManifestListsEveryGrammarInFileOrder) {
    const nlohmann::json document = nlohmann::json::parse(readFile(staged + "/manifest.json"));
    std::vector<std::string> ids;
    for (const auto& entry : document.at("grammars")) ids.push_back(entry.at("id").get<std::string>());
    ASSERT_EQ(ids.size(), 59u);

    std::vector<std::string> loaded;
    for (const GrammarManifest::Entry& entry : shipped().manifest().grammars) loaded.push_back(entry.id);
    EXPECT_EQ(loaded, ids);

    // Each file passes the guard and declares the scope the manifest gives it.
    for (const GrammarManifest::Entry& entry : shipped().manifest().grammars) {
        const auto bytes = shipped().data(entry.file);
        ASSERT_TRUE(bytes) << entry.file << ": " << bytes.error().describe();
        const auto grammar = GrammarGuard::decodeJSON(*bytes);
        ASSERT_TRUE(grammar) << entry.file << ": " << grammar.error().describe();
        EXPECT_EQ(grammar->scopeName, entry.scopeName) << entry.file;
    }
    EXPECT_EQ(decoded().size(), 59u);
}

TEST_F(ShippedGrammars, EveryGrammarReplaysWithItsInjections) {
    for (const GrammarManifest::Entry& target : shipped().manifest().grammars) {
        std::vector<std::string> injections;
        for (const GrammarManifest::Entry& entry : shipped().manifest().grammars)
            for (const std::string& into : entry.injectTo)
                if (into == target.scopeName) injections.push_back(entry.scopeName);

        // The target, its injections, and what they include, as far as it is shipped.
        std::vector<RawGrammar> set;
        std::set<std::string> seen;
        std::vector<std::string> work{target.scopeName};
        work.insert(work.end(), injections.begin(), injections.end());
        while (!work.empty()) {
            const std::string scope = work.back();
            work.pop_back();
            if (!seen.insert(scope).second) continue;
            const auto found = decoded().find(scope);
            if (found == decoded().end()) continue;
            set.push_back(found->second);
            for (const std::string& referenced : IncludeGraph::referencedScopes(found->second)) work.push_back(referenced);
        }

        Replay replay(set);
        const auto run = replay.run(target.scopeName, injections);
        ASSERT_TRUE(run) << target.scopeName << ": " << run.error().describe();
        const auto checked = replay.checkIncludeOnlyChains();
        EXPECT_TRUE(checked) << target.scopeName << ": " << checked.error().describe();
        EXPECT_GT(replay.compiledCount(), 1u) << target.scopeName;
    }
}

struct TempFolder {
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "zorvik-plists-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~TempFolder() { std::filesystem::remove_all(path); }
    std::filesystem::path path;
};

TEST_F(ShippedGrammars, PropertyListFormsDecodeToTheSameGrammars) {
    const TempFolder temp;
    const std::filesystem::path& folder = temp.path;
    const std::filesystem::path script = folder / "convert.py";
    std::ofstream(script) << R"(import json, os, plistlib, sys

def clean(value):
    # A null member counts as absent for the grammar decoder; a property list has no null.
    if isinstance(value, dict):
        return {k: clean(v) for k, v in value.items() if v is not None}
    if isinstance(value, list):
        return [clean(v) for v in value]
    return value

source, target = sys.argv[1], sys.argv[2]
unreadable = []
for name in sorted(os.listdir(source)):
    if not name.endswith('.json') or name == 'manifest.json':
        continue
    with open(os.path.join(source, name), encoding='utf-8') as f:
        data = plistlib.dumps(clean(json.load(f)))
    with open(os.path.join(target, name[:-5] + '.tmLanguage'), 'wb') as f:
        f.write(data)
    try:
        plistlib.loads(data)
    except Exception:
        unreadable.append(name[:-5])
with open(os.path.join(target, 'unreadable.txt'), 'w') as f:
    f.write('\n'.join(unreadable))
)";
    const std::string command = "python3 '" + script.string() + "' '" + staged + "' '" + folder.string() + "'";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
    // Python's own reader refuses the one grammar whose patterns hold U+FFFE and U+FFFF.
    EXPECT_EQ(readFile((folder / "unreadable.txt").string()), "html");

    int compared = 0;
    for (const GrammarManifest::Entry& entry : shipped().manifest().grammars) {
        const std::string stem = std::filesystem::path(entry.file).stem().string();
        const auto fromPlist = LenientPlistReader::decodeGrammar(readFile((folder / (stem + ".tmLanguage")).string()));
        if (stem == "html") {
            ASSERT_FALSE(fromPlist);
            const auto* failure = fromPlist.error().as<LenientPlistReader::Failure>();
            ASSERT_NE(failure, nullptr) << fromPlist.error().describe();
            EXPECT_EQ(failure->kind, LenientPlistReader::Failure::Kind::malformed);
            continue;
        }
        ASSERT_TRUE(fromPlist) << entry.file << ": " << fromPlist.error().describe();
        const auto found = decoded().find(entry.scopeName);
        ASSERT_NE(found, decoded().end()) << entry.scopeName;
        EXPECT_EQ(*fromPlist, found->second) << entry.file;
        ++compared;
    }
    EXPECT_EQ(compared, 58);
}

}  // namespace ZORVIK_UNITY_ID
