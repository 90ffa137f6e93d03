// The catalog over the grammars the build stages and a user grammar folder on the local disk.

#include "Highlighting/Catalog/BundledGrammars.h"
#include "Support/BuildPaths.h"
#include "Highlighting/Catalog/GrammarCatalog.h"
#include "Highlighting/Catalog/GrammarGuard.h"
#include "Highlighting/Service/HighlightThreadExecutor.h"
#include "Highlighting/UserGrammars/FileSystemGrammarSource.h"
#include "Highlighting/UserGrammars/UserGrammarGate.h"
#include "Highlighting/UserGrammars/UserGrammarSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace ZORVIK_UNITY_ID {

using namespace zorvik::highlighting;
using namespace zorvik::highlighting::testing;
using zorvik::filekitcore::AnyError;
using zorvik::filekitcore::Block;
using zorvik::filekitcore::FileItem;
using zorvik::filekitcore::FSPath;
using zorvik::filekitcore::Stream;
using zorvik::lumoracore::RawGrammar;

const std::string stagedGrammars = ZORVIK_STAGED_GRAMMARS;

// The user folder as the application reads it, counting listings of the folder itself.
class CountingSource : public GrammarSource {
public:
    explicit CountingSource(FSPath folder) : folder_(std::move(folder)), inner_(routingFileSystem()) {}
    std::atomic<int> scans{0};
    std::function<void()> duringScan;

    std::expected<std::vector<FileItem>, AnyError> list(const FSPath& folder) override {
        if (folder == folder_) {
            ++scans;
            if (duringScan) duringScan();
        }
        return inner_.list(folder);
    }
    std::expected<FileItem, AnyError> stat(const FSPath& path) override { return inner_.stat(path); }
    Stream<Block> readContents(const FSPath& file) override { return inner_.readContents(file); }

private:
    FSPath folder_;
    FileSystemGrammarSource inner_;
};

const GrammarBundle* bundleOf(const GrammarResolution& resolution) {
    const auto* grammar = std::get_if<GrammarResolution::Grammar>(&resolution.value);
    return grammar ? &grammar->bundle : nullptr;
}

const RawGrammar* grammarOf(const GrammarBundle& bundle, const std::string& scope) {
    for (const RawGrammar& grammar : bundle.grammars) {
        if (grammar.scopeName == scope) return &grammar;
    }
    return nullptr;
}

std::string userCSS() {
    nlohmann::json grammar = {{"scopeName", "source.css"}, {"name", "mine"}, {"patterns", nlohmann::json::array()}};
    return grammar.dump();
}

class GrammarCatalogTest : public ::testing::Test {
protected:
    void TearDown() override {
        catalog.reset();
        EXPECT_TRUE(HighlightThreadExecutor::awaitThreadsEnded(std::chrono::steady_clock::now() + std::chrono::seconds(60)));
    }

    GrammarCatalog& make() {
        catalog = std::make_unique<GrammarCatalog>(BundledGrammars::load(stagedGrammars), source,
                                                   localPath(folder.path()), gate);
        return *catalog;
    }
    void write(const std::string& relative, const std::string& bytes) { writeFile(folder / relative, bytes); }

    ScratchFolder folder;
    std::shared_ptr<CountingSource> source = std::make_shared<CountingSource>(localPath(folder.path()));
    std::shared_ptr<UserGrammarGate> gate = std::make_shared<UserGrammarGate>();
    std::unique_ptr<GrammarCatalog> catalog;
};

TEST_F(GrammarCatalogTest, ShippedGrammarsAndTheirInjections) {
    GrammarCatalog& grammars = make();
    const GrammarResolution css = grammars.resolve("site.css", "");
    ASSERT_NE(bundleOf(css), nullptr);
    EXPECT_EQ(bundleOf(css)->target, "source.css");
    EXPECT_TRUE(bundleOf(css)->userFiles.empty());
    EXPECT_EQ(grammars.resolve("nothing.unknown-kind", "plain text"), GrammarResolution::none());

    // The target's manifest injections are gathered and listed under it.
    const GrammarResolution js = grammars.resolve("app.js", "");
    ASSERT_NE(bundleOf(js), nullptr);
    EXPECT_EQ(bundleOf(js)->grammars.front().scopeName, "source.js");
    EXPECT_NE(grammarOf(*bundleOf(js), "inline.es6-css"), nullptr);
    ASSERT_TRUE(bundleOf(js)->injections.contains("source.js"));
    EXPECT_EQ(bundleOf(js)->injections.at("source.js").front(), "inline.es6-css");
    // An injection into an included scope counts only when it was gathered for another reason.
    const GrammarResolution html = grammars.resolve("index.html", "");
    ASSERT_NE(bundleOf(html), nullptr);
    EXPECT_NE(grammarOf(*bundleOf(html), "source.js"), nullptr);
    EXPECT_EQ(grammarOf(*bundleOf(html), "inline.es6-css"), nullptr);
    EXPECT_FALSE(bundleOf(html)->injections.contains("source.js"));
}

TEST_F(GrammarCatalogTest, AUserGrammarReplacesTheShippedScopeEverywhere) {
    write("css.tmLanguage.json", userCSS());
    GrammarCatalog& grammars = make();
    for (const char* name : {"site.css", "site.scss"}) {
        const GrammarResolution resolution = grammars.resolve(name, "");
        ASSERT_NE(bundleOf(resolution), nullptr) << name;
        const RawGrammar* css = grammarOf(*bundleOf(resolution), "source.css");
        ASSERT_NE(css, nullptr) << name;
        EXPECT_EQ(css->name, "mine") << name;
        EXPECT_EQ(bundleOf(resolution)->userFiles,
                  (std::map<std::string, std::string>{{"source.css", "css.tmLanguage.json"}}))
            << name;
    }
    EXPECT_EQ(source->scans, 1);
}

TEST_F(GrammarCatalogTest, ABrokenUserFileIsBlamedWhereverItsScopeIsReached) {
    write("pkg/package.json", R"({"contributes":{"grammars":[{"scopeName":"source.css","path":"css.json"}]}})");
    write("pkg/css.json", "{ broken");
    GrammarCatalog& grammars = make();
    EXPECT_EQ(grammars.resolve("site.css", ""), GrammarResolution::broken("pkg/css.json"));
    EXPECT_EQ(grammars.resolve("site.scss", ""), GrammarResolution::broken("pkg/css.json"));
    EXPECT_TRUE(grammars.hasUserResolution("source.css"));
    ASSERT_NE(bundleOf(grammars.resolve("main.go", "")), nullptr);
}

TEST_F(GrammarCatalogTest, TheGateSwitchesUserGrammarsWithoutARescan) {
    write("css.tmLanguage.json", userCSS());
    GrammarCatalog& grammars = make();
    gate->setOpen(false);
    const GrammarResolution shipped = grammars.resolve("site.css", "");
    ASSERT_NE(bundleOf(shipped), nullptr);
    EXPECT_TRUE(bundleOf(shipped)->userFiles.empty());
    EXPECT_EQ(source->scans, 0);
    gate->setOpen(true);
    ASSERT_NE(bundleOf(grammars.resolve("site.css", "")), nullptr);
    EXPECT_EQ(source->scans, 1);
    gate->setOpen(false);
    EXPECT_TRUE(bundleOf(grammars.resolve("site.css", ""))->userFiles.empty());
    gate->setOpen(true);
    EXPECT_FALSE(bundleOf(grammars.resolve("site.css", ""))->userFiles.empty());
    EXPECT_EQ(source->scans, 1);
    EXPECT_EQ(grammars.userGeneration(), 1);

    // Closed while the scan runs: this resolution sees no user grammar, the next one does.
    source->duringScan = [this] { gate->setOpen(false); };
    grammars.invalidateUserGrammars();
    EXPECT_TRUE(bundleOf(grammars.resolve("site.css", ""))->userFiles.empty());
    source->duringScan = {};
    gate->setOpen(true);
    EXPECT_FALSE(bundleOf(grammars.resolve("site.css", ""))->userFiles.empty());
    EXPECT_EQ(source->scans, 2);
}

TEST_F(GrammarCatalogTest, InvalidatingRescansAndKeepsOlderResultsOut) {
    write("css.tmLanguage.json", userCSS());
    GrammarCatalog& grammars = make();
    ASSERT_NE(bundleOf(grammars.resolve("site.css", "")), nullptr);
    EXPECT_TRUE(grammars.hasUserResolution("source.css"));
    grammars.invalidateUserGrammars();
    grammars.reloadUserGrammarsIfNeeded();
    EXPECT_EQ(grammars.userGeneration(), 2);
    EXPECT_FALSE(grammars.hasUserResolution("source.css"));

    // A scan completes while a resolution gathers: its result is returned, not stored.
    bool once = true;
    grammars.setBeforeGathering([&] {
        if (!std::exchange(once, false)) return;
        grammars.invalidateUserGrammars();
        grammars.reloadUserGrammarsIfNeeded();
    });
    const GrammarResolution older = grammars.resolve("site.css", "");
    ASSERT_NE(bundleOf(older), nullptr);
    EXPECT_EQ(grammars.userGeneration(), 3);
    EXPECT_FALSE(grammars.hasUserResolution("source.css"));
    EXPECT_EQ(grammars.resolve("site.css", ""), older);
    EXPECT_TRUE(grammars.hasUserResolution("source.css"));
    EXPECT_EQ(source->scans, 3);
}

TEST_F(GrammarCatalogTest, FirstLinePatternsOfUserGrammars) {
    nlohmann::json grammar = {{"scopeName", "source.hello"}, {"firstLineMatch", "^hello\\b"}, {"patterns", nlohmann::json::array()}};
    write("hello.tmLanguage.json", grammar.dump());
    GrammarCatalog& grammars = make();
    const GrammarResolution marked = grammars.resolve("README", "\xEF\xBB\xBFhello world");
    ASSERT_NE(bundleOf(marked), nullptr);
    EXPECT_EQ(bundleOf(marked)->target, "source.hello");
    EXPECT_EQ(grammars.resolve("README", "\xEF\xBB\xBF"), GrammarResolution::none());
    EXPECT_EQ(grammars.resolve("README", "say hello"), GrammarResolution::none());
}

TEST_F(GrammarCatalogTest, TwoResolutionsOfOneTargetAtOnce) {
    write("css.tmLanguage.json", userCSS());
    GrammarCatalog& grammars = make();
    GrammarResolution first;
    GrammarResolution second;
    std::thread other([&] { first = grammars.resolve("a.scss", ""); });
    second = grammars.resolve("b.scss", "");
    other.join();
    ASSERT_NE(bundleOf(first), nullptr);
    EXPECT_EQ(first, second);
    EXPECT_EQ(source->scans, 1);
}

TEST(GrammarCatalog, WithoutAUserFolderNothingIsScanned) {
    auto source = std::make_shared<CountingSource>(FSPath::local("/nonexistent"));
    auto gate = std::make_shared<UserGrammarGate>();
    {
        GrammarCatalog grammars(BundledGrammars::load(stagedGrammars), source, std::nullopt, gate);
        ASSERT_NE(bundleOf(grammars.resolve("a.css", "")), nullptr);
        grammars.invalidateUserGrammars();
        ASSERT_NE(bundleOf(grammars.resolve("a.css", "")), nullptr);
        EXPECT_EQ(grammars.userGeneration(), 0);
    }
    EXPECT_EQ(source->scans, 0);
    EXPECT_TRUE(HighlightThreadExecutor::awaitThreadsEnded(std::chrono::steady_clock::now() + std::chrono::seconds(60)));
}

TEST(GrammarCatalog, AShippedGrammarNamingAnotherScopeIsBrokenAndKept) {
    GrammarManifest manifest;
    GrammarManifest::Entry entry;
    entry.id = "a";
    entry.file = "a.json";
    entry.scopeName = "source.a";
    entry.extensions = {"a"};
    manifest.grammars = {entry};
    std::atomic<int> reads{0};
    BundledGrammars bundled(manifest, [&](const std::string&) -> std::expected<std::string, AnyError> {
        ++reads;
        return R"({"scopeName":"source.b","patterns":[]})";
    });
    {
        GrammarCatalog grammars(std::move(bundled), nullptr, std::nullopt, std::make_shared<UserGrammarGate>());
        EXPECT_EQ(grammars.resolve("x.a", ""), GrammarResolution::broken());
        EXPECT_EQ(grammars.resolve("y.a", ""), GrammarResolution::broken());
        EXPECT_EQ(reads, 1);
        const auto raw = grammars.rawGrammar("source.a");
        ASSERT_FALSE(raw);
        const auto* mismatch = raw.error().as<GrammarGuardError>();
        ASSERT_NE(mismatch, nullptr);
        EXPECT_EQ(mismatch->found, "source.b");
        EXPECT_EQ(reads, 1);
    }
    EXPECT_TRUE(HighlightThreadExecutor::awaitThreadsEnded(std::chrono::steady_clock::now() + std::chrono::seconds(60)));
}

}  // namespace ZORVIK_UNITY_ID
