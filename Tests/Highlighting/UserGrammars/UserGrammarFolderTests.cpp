#include "FileKitCore/AppSupportFolder.h"
#include "FileKitCore/Support/MemoryFileSystem.h"
#include "Highlighting/Catalog/GrammarWorker.h"
#include "Highlighting/Service/HighlightThreadExecutor.h"
#include "Highlighting/UserGrammars/FileSystemGrammarSource.h"
#include "Highlighting/UserGrammars/GrammarFolder.h"
#include "Highlighting/UserGrammars/UserGrammarFolder.h"
#include "Highlighting/UserGrammars/UserGrammarGate.h"
#include "Highlighting/UserGrammars/UserGrammarSnapshot.h"
#include "Highlighting/UserGrammars/UserGrammarSupport.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

extern char** environ;

namespace ZORVIK_UNITY_ID {

using namespace zorvik::highlighting;
using namespace zorvik::highlighting::testing;
using zorvik::filekitcore::AnyError;
using zorvik::filekitcore::Block;
using zorvik::filekitcore::FileItem;
using zorvik::filekitcore::FileKind;
using zorvik::filekitcore::FSPath;
using zorvik::filekitcore::ListingEvent;
using zorvik::filekitcore::Stream;
using zorvik::lumoracore::RawGrammar;
using Rule = LanguageTable::Rule;
using Mapping = ExtensionPackage::Mapping;
using Kind = UserGrammarFolder::Parsed::Kind;

std::shared_ptr<const RawGrammar> shared(RawGrammar grammar) { return std::make_shared<const RawGrammar>(std::move(grammar)); }

RawGrammar rawGrammar(std::string scope, std::optional<std::vector<std::string>> fileTypes = std::nullopt,
                      std::optional<std::string> firstLineMatch = std::nullopt) {
    RawGrammar grammar;
    grammar.scopeName = std::move(scope);
    grammar.fileTypes = std::move(fileTypes);
    grammar.firstLineMatch = std::move(firstLineMatch);
    return grammar;
}

Rule userRule(std::string scope, std::string path) {
    Rule rule;
    rule.scopeName = std::move(scope);
    rule.userPath = std::move(path);
    return rule;
}

std::vector<std::string> paths(const UserGrammarSnapshot& snapshot) {
    std::vector<std::string> out;
    for (const UserGrammarEntry& entry : snapshot.entries()) out.push_back(entry.path);
    return out;
}

TEST(UserGrammarSnapshot, OrderScopesAndLookup) {
    const UserGrammarSnapshot snapshot({
        {"b/x.json", "source.x", shared(rawGrammar("source.x")), std::nullopt},
        {"a/x.json", "source.x", shared(rawGrammar("source.x")), std::nullopt},
        {"a.tmLanguage.json", "source.a", shared(rawGrammar("source.a")), userRule("source.a", "a.tmLanguage.json")},
        {"B.tmLanguage.json", "source.b", nullptr, userRule("source.b", "B.tmLanguage.json")},
        // The same scope written decomposed is the same scope.
        {"c.json", "source.\x61\xCC\x88", shared(rawGrammar("source.\xC3\xA4")), std::nullopt},
        {"d.json", "source.\xC3\xA4", shared(rawGrammar("source.d")), std::nullopt},
    });
    EXPECT_EQ(paths(snapshot), (std::vector<std::string>{"B.tmLanguage.json", "a.tmLanguage.json", "a/x.json", "c.json"}));
    ASSERT_EQ(snapshot.rules().size(), 2u);
    EXPECT_EQ(snapshot.rules()[0].scopeName, "source.b");

    const UserGrammarLookup found = snapshot.lookup("source.x");
    EXPECT_EQ(found.kind, UserGrammarLookup::Kind::grammar);
    EXPECT_EQ(found.path, "a/x.json");
    ASSERT_NE(found.grammar, nullptr);
    EXPECT_EQ(found.grammar->scopeName, "source.x");
    const UserGrammarLookup broken = snapshot.lookup("source.b");
    EXPECT_EQ(broken.kind, UserGrammarLookup::Kind::broken);
    EXPECT_EQ(broken.path, "B.tmLanguage.json");
    EXPECT_EQ(snapshot.lookup("source.\xC3\xA4").path, "c.json");
    EXPECT_EQ(snapshot.lookup("source.none").kind, UserGrammarLookup::Kind::none);
    EXPECT_TRUE(UserGrammarSnapshot::empty().entries().empty());
    EXPECT_TRUE(UserGrammarSnapshot::empty().rules().empty());
}

TEST(UserGrammarSnapshot, RuleOfAnEntry) {
    const RawGrammar ruby = rawGrammar("source.ruby", std::vector<std::string>{".Rb", "rbx"}, "^#!.*ruby");
    const RawGrammar bare = rawGrammar("source.py");
    const RawGrammar byLine = rawGrammar("source.sh", std::nullopt, "^#!.*sh");
    const Mapping python{"source.other", {".PY"}, {"SConstruct", ".Pythonrc"}, std::nullopt};
    const Mapping empty{"source.other", {}, {}, std::nullopt};
    const Mapping lineOnly{"source.m", {}, {}, "^<m"};

    struct Case {
        const char* name;
        const RawGrammar* raw;
        const Mapping* mapping;
        std::optional<Rule> expected;
    };
    const std::vector<Case> cases = {
        {"own file types", &ruby, &python,
         Rule{"source.ruby", {"rb", "rbx"}, {"rb", "rbx"}, {}, {}, std::nullopt, "^#!.*ruby", "p"}},
        {"own first line", &byLine, &python, Rule{"source.sh", {}, {}, {}, {}, std::nullopt, "^#!.*sh", "p"}},
        {"package mapping", &bare, &python,
         Rule{"source.py", {"py"}, {"sconstruct", ".pythonrc"}, {}, {}, std::nullopt, std::nullopt, "p"}},
        {"undecodable with mapping", nullptr, &lineOnly, Rule{"source.m", {}, {}, {}, {}, std::nullopt, "^<m", "p"}},
        {"empty mapping", &bare, &empty, std::nullopt},
        {"no mapping", &bare, nullptr, std::nullopt},
        {"nothing", nullptr, nullptr, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(UserGrammarFolder::rule("p", c.raw, c.mapping), c.expected) << c.name;
}

TEST(UserGrammarSnapshot, Blame) {
    const std::map<std::string, std::string> files = {{"source.a", "z/a.json"}, {"source.b", "b.json"}, {"source.c", "B.json"}};
    EXPECT_EQ(UserGrammarFolder::blame("source.x", files), "B.json");
    EXPECT_EQ(UserGrammarFolder::blame("source.a", files), "z/a.json");
    EXPECT_EQ(UserGrammarFolder::blame("source.a", {}), std::nullopt);
}

TEST(UserGrammarGate, OpensAndCloses) {
    UserGrammarGate gate;
    EXPECT_TRUE(gate.isOpen());
    gate.setOpen(false);
    EXPECT_FALSE(gate.isOpen());
    gate.setOpen(true);
    EXPECT_TRUE(gate.isOpen());
}

TEST(GrammarFolder, LocationAndDisplay) {
    EXPECT_EQ(GrammarFolder::url("/home/a/.local/share"),
              std::filesystem::path("/home/a/.local/share") / zorvik::filekitcore::AppSupportFolder::name() / "Grammatiken");
    EXPECT_EQ(GrammarFolder::displayPath("/home/a/.local/share/Zorvik/Grammatiken", "/home/a"), "~/.local/share/Zorvik/Grammatiken");
    EXPECT_EQ(GrammarFolder::displayPath("/home/a/.local/share/Zorvik/Grammatiken", "/home/a/"), "~/.local/share/Zorvik/Grammatiken");
    EXPECT_EQ(GrammarFolder::displayPath("/home/ab/x/Grammatiken", "/home/a"), "/home/ab/x/Grammatiken");
    EXPECT_EQ(GrammarFolder::displayPath("/data/Zorvik/Grammatiken", "/"), "/data/Zorvik/Grammatiken");
    EXPECT_TRUE(GrammarFolder::displayPath().ends_with("/Grammatiken"));
}

// A file system whose listings deliver two batches and then stop, with or without their end.
class EarlyEndFileSystem : public zorvik::testsupport::MemoryFileSystem {
public:
    bool withEnd = false;
    Stream<ListingEvent> list(const FSPath&) override {
        auto [stream, continuation] = zorvik::filekitcore::makeStream<ListingEvent>();
        FileItem a;
        a.name = "a";
        FileItem b;
        b.name = "b";
        continuation.yield(ListingEvent::batch({a}));
        continuation.yield(ListingEvent::batch({b}));
        if (withEnd) continuation.yield(ListingEvent::end());
        continuation.finish();
        return std::move(stream);
    }
};

TEST(FileSystemGrammarSource, ListingGathersBatchesUntilTheEnd) {
    auto fileSystem = std::make_shared<EarlyEndFileSystem>();
    FileSystemGrammarSource source(fileSystem);
    const FSPath folder = FSPath::local("/home/a/.local/share/Zorvik/Grammatiken");
    const auto incomplete = source.list(folder);
    ASSERT_FALSE(incomplete);
    const auto* error = incomplete.error().as<FileSystemGrammarSourceError>();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->folder, "/home/a/.local/share/Zorvik/Grammatiken");
    fileSystem->withEnd = true;
    const auto listed = source.list(folder);
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->size(), 2u);
    EXPECT_EQ((*listed)[1].name, "b");
}

// A source over the disk that can stand in for a file growing while it is read, or a folder
// removed once it was listed.
class DiskSource : public GrammarSource {
public:
    explicit DiskSource(std::shared_ptr<zorvik::filekitcore::FileSystem> fs) : inner(std::move(fs)) {}
    FileSystemGrammarSource inner;
    std::string growing;  // a relative-path suffix whose reads deliver more than 2 MiB
    std::function<void()> afterList;
    std::atomic<int> reads{0};

    std::expected<std::vector<FileItem>, AnyError> list(const FSPath& folder) override {
        auto listed = inner.list(folder);
        if (afterList) std::exchange(afterList, {})();
        return listed;
    }
    std::expected<FileItem, AnyError> stat(const FSPath& path) override { return inner.stat(path); }
    Stream<Block> readContents(const FSPath& file) override {
        ++reads;
        if (!growing.empty() && file.posix().ends_with(growing)) {
            auto [stream, continuation] = zorvik::filekitcore::makeStream<Block>();
            for (int i = 0; i < 3; ++i) continuation.yield(Block(1024 * 1024, ' '));
            continuation.finish();
            return std::move(stream);
        }
        return inner.readContents(file);
    }
};

class UserGrammarScan : public ::testing::Test {
protected:
    void TearDown() override {
        worker.reset();
        EXPECT_TRUE(HighlightThreadExecutor::awaitThreadsEnded(std::chrono::steady_clock::now() + std::chrono::seconds(60)));
    }

    UserGrammarFolder::Result scan(const UserGrammarFolder::Cache& previous = {}) {
        return UserGrammarFolder::scan(source, localPath(folder.path()), previous, *worker);
    }
    void write(const std::string& relative, const std::string& bytes) { writeFile(folder / relative, bytes); }

    ScratchFolder folder;
    DiskSource source{routingFileSystem()};
    std::atomic<int> parses{0};
    std::unique_ptr<GrammarWorker> worker = std::make_unique<GrammarWorker>([this] { ++parses; });
};

TEST_F(UserGrammarScan, MissingEmptyAndFileFolders) {
    EXPECT_TRUE(UserGrammarFolder::scan(source, localPath(folder / "missing"), {}, *worker).snapshot.entries().empty());
    EXPECT_TRUE(scan().snapshot.entries().empty());
    write("plain", "x");
    const auto result = UserGrammarFolder::scan(source, localPath(folder / "plain"), {}, *worker);
    EXPECT_TRUE(result.snapshot.entries().empty());
    EXPECT_TRUE(result.cache.files.empty());
}

TEST_F(UserGrammarScan, WhichFilesCount) {
    write("a.tmLanguage.json", grammarJSON("source.a", {"a"}));
    write("x/b.tmLanguage", grammarPlist("source.b"));
    write("x/y/c.tmLanguage.json", grammarJSON("source.c"));
    write("d.TMLANGUAGE", grammarPlist("source.d"));
    write("e.tmlanguage.json", grammarJSON("source.e"));
    write("f/Package.json", R"({"contributes":{"grammars":[{"scopeName":"source.f","path":"./f.json"}]}})");
    write("f/f.json", grammarJSON("source.f"));
    write("\xFF\xFE.tmLanguage.json", grammarJSON("source.bytes"));
    write("package.json", R"({"contributes":{"grammars":[{"scopeName":"source.top","path":"./top.json"}]}})");
    write("top.json", grammarJSON("source.top"));
    // Both forms of one grammar: the property list sorts first and keeps the scope.
    write("x.tmLanguage", grammarPlist("source.x"));
    write("x.tmLanguage.json", grammarJSON("source.x"));
    // Links at the top, to a grammar file and to a folder holding one.
    write("elsewhere/g.tmLanguage.json", grammarJSON("source.g"));
    std::filesystem::rename(folder / "elsewhere", folder.path().parent_path() / (folder.path().filename().string() + "-elsewhere"));
    const std::filesystem::path elsewhere = folder.path().parent_path() / (folder.path().filename().string() + "-elsewhere");
    std::filesystem::create_symlink(elsewhere / "g.tmLanguage.json", folder / "g.tmLanguage.json");
    std::filesystem::create_directory_symlink(elsewhere, folder / "linked");
    // A FIFO with a grammar's name: opening it would block the scan.
    ASSERT_EQ(::mkfifo((folder / "fifo.tmLanguage.json").c_str(), 0644), 0);

    const auto result = scan();
    std::filesystem::remove_all(elsewhere);
    EXPECT_EQ(paths(result.snapshot), (std::vector<std::string>{"a.tmLanguage.json", "x.tmLanguage", "x/b.tmLanguage",
                                                                  "\xFF\xFE.tmLanguage.json"}));
    EXPECT_EQ(result.snapshot.lookup("source.b").kind, UserGrammarLookup::Kind::grammar);
    EXPECT_EQ(result.snapshot.lookup("source.x").path, "x.tmLanguage");
    ASSERT_TRUE(result.snapshot.entries().front().rule);
    EXPECT_EQ(result.snapshot.entries().front().rule->extensions, (std::vector<std::string>{"a"}));
    EXPECT_EQ(result.cache.files.size(), 5u);  // x.tmLanguage.json was loaded, then lost its scope
}

TEST_F(UserGrammarScan, StatDoesNotFollowLinks) {
    write("real/g.tmLanguage.json", grammarJSON("source.g"));
    std::filesystem::create_symlink(folder / "real" / "g.tmLanguage.json", folder / "link.json");
    const auto item = routingFileSystem()->stat(localPath(folder / "link.json"));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->kind, FileKind::symlink);
    EXPECT_EQ(UserGrammarFolder::regularFile("link.json", localPath(folder.path()), source), std::nullopt);
    EXPECT_NE(UserGrammarFolder::regularFile("real/g.tmLanguage.json", localPath(folder.path()), source), std::nullopt);
}

TEST_F(UserGrammarScan, Packages) {
    write("pkg/package.json", R"({"contributes":{
        "languages":[{"id":"m","extensions":[".M"],"filenames":["Mfile"],"firstLine":"^<m"},{"id":"m","extensions":["mm"]}],
        "grammars":[{"language":"m","scopeName":"source.m","path":"./syntaxes/m.json"},
                    {"language":"m","scopeName":"source.other","path":"syntaxes/m.json"},
                    {"scopeName":"source.broken","path":"deep/broken.json"},
                    {"scopeName":"source.out","path":"../out.tmLanguage.json"},
                    {"scopeName":"source.abs","path":"/etc/abs.json"},
                    {"scopeName":"source.linked","path":"via/l.json"},
                    {"scopeName":"source.last","path":"last.json"}]}})");
    write("pkg/syntaxes/m.json", grammarJSON("source.m"));
    write("pkg/deep/broken.json", "{ not json");
    write("out.json", grammarJSON("source.out"));
    write("real/l.json", grammarJSON("source.linked"));
    std::filesystem::create_directory_symlink(folder / "real", folder / "pkg" / "via");
    write("real/last.json", grammarJSON("source.last"));
    std::filesystem::create_symlink(folder / "real" / "last.json", folder / "pkg" / "last.json");
    // An undecodable package: the grammar files beside it still count on their own.
    write("bad/package.json", "[1,");
    write("bad/own.tmLanguage.json", grammarJSON("source.own"));

    const auto result = scan();
    EXPECT_EQ(paths(result.snapshot),
              (std::vector<std::string>{"bad/own.tmLanguage.json", "pkg/deep/broken.json", "pkg/syntaxes/m.json"}));
    const UserGrammarEntry& m = result.snapshot.entries()[2];
    EXPECT_EQ(m.rule, (Rule{"source.m", {"m", "mm"}, {"mfile"}, {}, {}, std::nullopt, "^<m", "pkg/syntaxes/m.json"}));
    EXPECT_EQ(result.snapshot.lookup("source.broken").kind, UserGrammarLookup::Kind::broken);
    EXPECT_EQ(result.cache.files.at("bad/package.json").parsed.kind, Kind::unreadablePackage);
}

TEST_F(UserGrammarScan, FileCountBudget) {
    for (int i = 0; i < 300; ++i) write(fmt::format("g{:03}.tmLanguage.json", i), grammarJSON(fmt::format("source.g{}", i)));
    auto result = scan();
    ASSERT_EQ(result.snapshot.entries().size(), 256u);
    EXPECT_EQ(result.snapshot.entries().back().path, "g255.tmLanguage.json");
    // Packages count towards the same budget.
    write("a/package.json", "{}");
    write("b/package.json", "{}");
    result = scan();
    EXPECT_EQ(result.snapshot.entries().size(), 254u);
    EXPECT_EQ(result.cache.files.size(), 256u);
}

TEST_F(UserGrammarScan, ByteBudgetAndFileSize) {
    const auto padded = [](const std::string& scope, std::size_t size) {
        std::string text = grammarJSON(scope);
        text.resize(size, ' ');
        return text;
    };
    for (int i = 0; i < 17; ++i) write(fmt::format("big{:02}.tmLanguage.json", i), padded(fmt::format("source.b{}", i), 2097152));
    auto result = scan();
    EXPECT_EQ(result.snapshot.entries().size(), 16u);
    EXPECT_EQ(result.cache.files.size(), 16u);
    for (int i = 0; i < 17; ++i) std::filesystem::remove(folder / fmt::format("big{:02}.tmLanguage.json", i));

    write("exact.tmLanguage.json", padded("source.exact", 2097152));
    write("over.tmLanguage.json", padded("source.over", 2097153));
    parses = 0;
    result = scan();
    EXPECT_EQ(paths(result.snapshot), (std::vector<std::string>{"exact.tmLanguage.json"}));
    EXPECT_EQ(parses, 1);
    EXPECT_EQ(result.cache.files.at("over.tmLanguage.json").parsed.kind, Kind::undecodable);
    // Not tried again while it is unchanged.
    parses = 0;
    source.reads = 0;
    const auto again = scan(result.cache);
    EXPECT_EQ(parses, 0);
    EXPECT_EQ(source.reads, 0);
    EXPECT_EQ(again.snapshot, result.snapshot);
    EXPECT_EQ(again.cache, result.cache);
}

TEST_F(UserGrammarScan, AFileGrowingWhileReadIsNotCached) {
    write("grows.tmLanguage.json", grammarJSON("source.grows"));
    source.growing = "/grows.tmLanguage.json";
    const auto result = scan();
    EXPECT_TRUE(result.snapshot.entries().empty());
    EXPECT_FALSE(result.cache.files.contains("grows.tmLanguage.json"));
    EXPECT_EQ(parses, 0);
}

TEST_F(UserGrammarScan, RescanReadsOnlyChangedFiles) {
    write("a.tmLanguage.json", grammarJSON("source.a", {"a"}));
    write("p/package.json", R"({"contributes":{"grammars":[{"scopeName":"source.p","path":"p.json"}]}})");
    write("p/p.json", grammarJSON("source.p"));
    const auto first = scan();
    EXPECT_EQ(parses, 3);
    parses = 0;
    source.reads = 0;
    const auto second = scan(first.cache);
    EXPECT_EQ(parses, 0);
    EXPECT_EQ(source.reads, 0);
    EXPECT_EQ(second.snapshot, first.snapshot);
    EXPECT_EQ(second.cache, first.cache);

    // A new modification time, same size.
    const auto path = folder / "a.tmLanguage.json";
    std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(5));
    const auto third = scan(second.cache);
    EXPECT_EQ(parses, 1);
    EXPECT_EQ(third.snapshot, first.snapshot);
    EXPECT_NE(third.cache.files.at("a.tmLanguage.json").signature, first.cache.files.at("a.tmLanguage.json").signature);
}

TEST_F(UserGrammarScan, FolderRemovedDuringTheScan) {
    write("a.tmLanguage.json", grammarJSON("source.a"));
    write("x/b.tmLanguage.json", grammarJSON("source.b"));
    source.afterList = [this] {
        std::filesystem::remove_all(folder / "x");
        std::filesystem::remove(folder / "a.tmLanguage.json");
    };
    const auto result = scan();
    EXPECT_TRUE(result.snapshot.entries().empty());
    EXPECT_TRUE(result.cache.files.empty());
}

constexpr const char* unprivilegedFolder = "ZORVIK_HIGHLIGHTING_UNPRIVILEGED_FOLDER";

// Run by an unprivileged user: the unreadable file and folder are left out, and the file is not
// cached, so that it is tried again.
void checkUnreadable(const std::filesystem::path& root) {
    GrammarWorker worker;
    DiskSource source(routingFileSystem());
    const auto result = UserGrammarFolder::scan(source, localPath(root), {}, worker);
    EXPECT_EQ(paths(result.snapshot), (std::vector<std::string>{"ok.tmLanguage.json"}));
    EXPECT_FALSE(result.cache.files.contains("locked.tmLanguage.json"));
}

TEST_F(UserGrammarScan, UnreadableFilesAsAnUnprivilegedUser) {
    if (const char* root = std::getenv(unprivilegedFolder)) {
        checkUnreadable(root);
        if (!HasFailure()) std::ofstream(std::filesystem::path(root).parent_path() / "verdict") << "ok";
        return;
    }
    ::chmod(folder.path().c_str(), 0777);
    const std::filesystem::path root = folder / "Grammatiken";
    write("Grammatiken/ok.tmLanguage.json", grammarJSON("source.ok"));
    write("Grammatiken/locked.tmLanguage.json", grammarJSON("source.locked"));
    write("Grammatiken/closed/c.tmLanguage.json", grammarJSON("source.closed"));
    ::chmod((root / "locked.tmLanguage.json").c_str(), 0);
    ::chmod((root / "closed").c_str(), 0);
    if (::geteuid() != 0) {
        checkUnreadable(root);
        return;
    }
    const char* setpriv = "/usr/bin/setpriv";
    ASSERT_EQ(::access(setpriv, X_OK), 0) << "running as root without setpriv (util-linux): cannot drop privileges";
    std::vector<std::string> variables = {std::string(unprivilegedFolder) + "=" + root.string()};
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string_view entry(*e);
        if (!entry.starts_with("GTEST_TOTAL_SHARDS=") && !entry.starts_with("GTEST_SHARD_INDEX=")) variables.emplace_back(entry);
    }
    std::vector<char*> environment;
    for (auto& variable : variables) environment.push_back(variable.data());
    environment.push_back(nullptr);
    char self[4096];
    const auto length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(length, 0);
    self[length] = '\0';
    const char* argv[] = {setpriv, "--reuid=65534", "--regid=65534", "--clear-groups", self,
                          "--gtest_filter=UserGrammarScan.UnreadableFilesAsAnUnprivilegedUser", nullptr};
    pid_t child = -1;
    ASSERT_EQ(::posix_spawn(&child, setpriv, nullptr, nullptr, const_cast<char* const*>(argv), environment.data()), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(std::filesystem::exists(folder / "verdict")) << "the unprivileged checks did not pass";
}

}  // namespace ZORVIK_UNITY_ID
