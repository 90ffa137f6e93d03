#include "Platform/Log.h"
#include "Platform/TempFolder.h"
#include "Platform/UserDefaults.h"

#include "Support/FailureOf.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <thread>

namespace zorvik::platform {
namespace ZORVIK_UNITY_ID {

namespace fs = std::filesystem;

std::string readText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void writeText(const fs::path& p, std::string_view text) {
    std::ofstream(p, std::ios::binary) << text;
}

std::vector<fs::path> entries(const fs::path& folder) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename());
    std::ranges::sort(out);
    return out;
}

class UserDefaultsTest : public ::testing::Test {
protected:
    testing::TempFolder tmp;
    fs::path file = tmp.path() / "defaults.json";

    UserDefaults openStore() {
        auto d = UserDefaults::open(file);
        EXPECT_TRUE(d) << d.error().describe();
        return std::move(*d);
    }
};

TEST_F(UserDefaultsTest, EveryKindSurvivesReopenExactly) {
    constexpr auto i64min = std::numeric_limits<std::int64_t>::min();
    constexpr auto i64max = std::numeric_limits<std::int64_t>::max();
    const std::vector<std::pair<std::string, DefaultsValue>> cases = {
        {"yes", true},
        {"no", false},
        {"min", i64min},
        {"max", i64max},
        {"zero", 0},
        {"tenth", 0.1},
        {"wholeDouble", 5.0},
        {"negZero", -0.0},
        {"huge", 1e300},
        {"inf", std::numeric_limits<double>::infinity()},
        {"negInf", -std::numeric_limits<double>::infinity()},
        {"empty", ""},
        {"umlaut", "Größe \"quoted\" / slash\n"},
        {"bytes", DefaultsData{0x00, 0xFF, 0x7F, 0x80, 0x00}},
        {"oneByte", DefaultsData{0xFF}},
        {"twoBytes", DefaultsData{0x00, 0xFF}},
        {"noBytes", DefaultsData{}},
        {"looksLikeBytes", DefaultsDictionary{{"$data", "AAE="}}},
        {"looksLikeDouble", DefaultsDictionary{{"$double", "nan"}, {"$$x", 1}}},
        {"nested", DefaultsArray{1, "zwei", DefaultsArray{}, DefaultsDictionary{{"k", DefaultsArray{true, 2.5, DefaultsData{0}}}}}},
        {"dict", DefaultsDictionary{{"", DefaultsDictionary{}}, {"a", DefaultsDictionary{{"b", i64min}}}}},
    };
    {
        auto d = openStore();
        for (const auto& [k, v] : cases) ASSERT_TRUE(d.set(k, v)) << k;
        ASSERT_TRUE(d.set("nan", std::numeric_limits<double>::quiet_NaN()));
    }
    auto d = openStore();
    EXPECT_FALSE(d.recoveredFromCorruptFile());
    for (const auto& [k, v] : cases) EXPECT_EQ(d.get(k), v) << k;
    ASSERT_TRUE(d.doubleValue("nan"));
    EXPECT_TRUE(std::isnan(*d.doubleValue("nan")));
    EXPECT_TRUE(std::signbit(*d.doubleValue("negZero")));
    EXPECT_NE(d.get("wholeDouble")->as<double>(), nullptr) << "5.0 stays a double";

    const std::string text = readText(file);
    EXPECT_NE(text.find("-9223372036854775808"), std::string::npos);
    EXPECT_NE(text.find("9223372036854775807"), std::string::npos);
}

TEST_F(UserDefaultsTest, TypedGettersMatchOnlyTheirKind) {
    auto d = openStore();
    ASSERT_TRUE(d.set("s", "AAE="));
    ASSERT_TRUE(d.set("b", DefaultsData{0, 1}));
    ASSERT_TRUE(d.set("i", 7));
    ASSERT_TRUE(d.set("t", true));
    EXPECT_EQ(d.string("s"), "AAE=");
    EXPECT_EQ(d.data("s"), std::nullopt);
    EXPECT_EQ(d.data("b"), (DefaultsData{0, 1}));
    EXPECT_EQ(d.string("b"), std::nullopt);
    EXPECT_EQ(d.integer("i"), 7);
    EXPECT_EQ(d.doubleValue("i"), 7.0);
    EXPECT_EQ(d.boolValue("i"), std::nullopt);
    EXPECT_EQ(d.integer("t"), std::nullopt);
    EXPECT_EQ(d.boolValue("t"), true);
    EXPECT_EQ(d.array("missing"), std::nullopt);
    EXPECT_EQ(d.dictionary("i"), std::nullopt);
}

TEST_F(UserDefaultsTest, SetOverwritesAndRemovePersists) {
    {
        auto d = openStore();
        ASSERT_TRUE(d.set("a", 1));
        ASSERT_TRUE(d.set("a", "eins"));
        ASSERT_TRUE(d.set("b", 2));
        ASSERT_TRUE(d.remove("b"));
        ASSERT_TRUE(d.remove("never there"));
    }
    auto d = openStore();
    EXPECT_EQ(d.get("a"), DefaultsValue("eins"));
    EXPECT_EQ(d.get("b"), std::nullopt);
}

TEST_F(UserDefaultsTest, UnreadableFileIsMovedAsideAndStoreStartsEmpty) {
    const char* bad[] = {
        "{\"a\": 1",                        // cut off
        "",                                 // empty
        "[1, 2]",                           // not an object
        "{\"a\": null}",                    // no such kind
        "{\"a\": {\"$data\": \"AA=A\"}}",   // bad base64
        "{\"a\": {\"$data\": 5}}",          // marker with the wrong type
        "{\"a\": 18446744073709551615}",    // beyond int64
        "{\"a\": \"\xff\"}",                // not UTF-8
    };
    std::vector<fs::path> movedTo;
    for (const char* text : bad) {
        writeText(file, text);
        std::vector<LogLine> lines;
        LogCapture capture([&](const LogLine& l) { lines.push_back(l); });
        auto d = openStore();
        ASSERT_TRUE(d.recoveredFromCorruptFile()) << text;
        const fs::path aside = *d.corruptFileMovedTo();
        EXPECT_EQ(aside.parent_path(), tmp.path());
        EXPECT_TRUE(aside.filename().string().starts_with("defaults.json.corrupt-")) << aside;
        EXPECT_EQ(readText(aside), text) << "moved, not rewritten";
        EXPECT_FALSE(fs::exists(file));
        EXPECT_EQ(d.get("a"), std::nullopt);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].level, LogLevel::error);
        movedTo.push_back(aside);

        ASSERT_TRUE(d.set("fresh", 1));
        EXPECT_EQ(openStore().integer("fresh"), 1);
        fs::remove(file);
    }
    std::ranges::sort(movedTo);
    EXPECT_EQ(std::ranges::unique(movedTo).size(), 0u) << "every file kept under a name of its own";
    for (const auto& p : movedTo) EXPECT_TRUE(fs::exists(p));
}

TEST_F(UserDefaultsTest, CrashBetweenTempWriteAndRenameLeavesOldFileIntact) {
    auto d = openStore();
    ASSERT_TRUE(d.set("a", 1));
    const std::string before = readText(file);

    fs::path seenTemp;
    std::string tempText;
    d.setBeforeCommitHookForTesting([&](const fs::path& temp) -> std::expected<void, DefaultsError> {
        seenTemp = temp;
        tempText = readText(temp);
        return std::unexpected(DefaultsError{DefaultsError::Kind::aborted, 0, {}});
    });
    auto r = d.set("a", 2);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, DefaultsError::Kind::aborted);
    EXPECT_EQ(seenTemp.parent_path(), tmp.path());
    EXPECT_TRUE(seenTemp.filename().string().starts_with(".zorv-"));
    EXPECT_NE(tempText.find("2"), std::string::npos) << "the temporary file was complete before the rename";
    EXPECT_FALSE(d.remove("a"));

    EXPECT_EQ(readText(file), before);
    EXPECT_EQ(d.integer("a"), 1) << "a failed write leaves the store as it was";
    EXPECT_EQ(entries(tmp.path()), std::vector<fs::path>{"defaults.json"}) << "no temporary file left over";
    EXPECT_EQ(openStore().integer("a"), 1);
}

TEST_F(UserDefaultsTest, ASymlinkedFileIsWrittenThroughAndKeepsModeAndAttributes) {
    const fs::path repository = tmp.path() / "dotfiles";
    fs::create_directories(repository);
    const fs::path kept = repository / "zorvik-defaults.json";
    writeText(kept, "{}\n");
    ASSERT_EQ(::chmod(kept.c_str(), 0644), 0);
    const bool attributes = ::setxattr(kept.c_str(), "user.origin", "repo", 4, 0) == 0;
    fs::create_symlink("dotfiles/zorvik-defaults.json", file);

    auto d = openStore();
    ASSERT_TRUE(d.set("a", 7));
    EXPECT_TRUE(fs::is_symlink(file)) << "the link was replaced by a file";
    EXPECT_NE(readText(kept).find("7"), std::string::npos) << "the link's target stayed stale";
    struct stat st {};
    ASSERT_EQ(::stat(kept.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    if (attributes) {
        char value[8] = {};
        EXPECT_EQ(::getxattr(kept.c_str(), "user.origin", value, sizeof value), 4);
        EXPECT_EQ(std::string(value, 4), "repo");
    }
    EXPECT_EQ(entries(repository), std::vector<fs::path>{"zorvik-defaults.json"});
    EXPECT_EQ(openStore().integer("a"), 7);
}

TEST_F(UserDefaultsTest, TemporariesOfKilledWritesAreRemovedAtOpenAndNothingElse) {
    writeText(file, "{}\n");
    auto age = [](const fs::path& p, std::chrono::seconds ago) {
        const auto when = fs::file_time_type::clock::now() - ago;
        fs::last_write_time(p, when);
    };
    const fs::path stale = tmp.path() / ".zorv-defaults.json.Ab3xYz";
    const fs::path fresh = tmp.path() / ".zorv-defaults.json.Qq1wEr";
    const fs::path otherStore = tmp.path() / ".zorv-other.json.Ab3xYz";
    const fs::path userFile = tmp.path() / ".zorv-defaults.json.notes";
    for (const auto& p : {stale, fresh, otherStore, userFile}) writeText(p, "{\"a\": 1}");
    for (const auto& p : {stale, otherStore, userFile}) age(p, std::chrono::hours(2));
    openStore();
    EXPECT_EQ(entries(tmp.path()), (std::vector<fs::path>{".zorv-defaults.json.Qq1wEr", ".zorv-defaults.json.notes",
                                                           ".zorv-other.json.Ab3xYz", "defaults.json"}));
}

TEST_F(UserDefaultsTest, StringThatIsNotUtf8IsRefusedAndNothingChanges) {
    auto d = openStore();
    ASSERT_TRUE(d.set("a", "gut"));
    const std::string before = readText(file);
    for (auto [key, value] : {std::pair<std::string, DefaultsValue>{"a", "\xc3"},
                              {"\xff", "x"},
                              {"n", DefaultsDictionary{{"\xfe", 1}}}}) {
        auto r = d.set(key, value);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().kind, DefaultsError::Kind::invalidValue);
    }
    EXPECT_EQ(d.string("a"), "gut");
    EXPECT_EQ(d.get("\xff"), std::nullopt);
    EXPECT_EQ(readText(file), before);
}

TEST_F(UserDefaultsTest, PathThatIsNoRegularFileIsAnErrorNotAHang) {
    fs::create_directory(file);
    auto dir = UserDefaults::open(file);
    ASSERT_FALSE(dir);
    EXPECT_EQ(dir.error().kind, DefaultsError::Kind::notRegularFile);

    const fs::path fifo = tmp.path() / "fifo.json";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    auto pipe = UserDefaults::open(fifo);
    ASSERT_FALSE(pipe);
    EXPECT_EQ(pipe.error().kind, DefaultsError::Kind::notRegularFile);
}

TEST_F(UserDefaultsTest, StoreInMemoryKeepsChangesAndWritesNoFile) {
    auto d = UserDefaults::inMemory();
    EXPECT_TRUE(d.file().empty());
    ASSERT_TRUE(d.set("a", std::int64_t{7}));
    ASSERT_TRUE(d.set("b", "x"));
    ASSERT_TRUE(d.remove("b"));
    EXPECT_EQ(d.integer("a"), 7);
    EXPECT_EQ(d.get("b"), std::nullopt);
    EXPECT_FALSE(d.set("c", "\xc3")) << "invalid text is refused in memory too";
    EXPECT_TRUE(entries(tmp.path()).empty());
}

TEST_F(UserDefaultsTest, StandardFileLivesUnderConfigHomeAndIsPrivate) {
    const auto config = tmp.path() / "config";
    EnvLookup env = [&](std::string_view name) -> std::optional<std::string> {
        if (name == "XDG_CONFIG_HOME") return config.string();
        if (name == "HOME") return "/nonexistent-home";
        return std::nullopt;
    };
    EXPECT_EQ(UserDefaults::standardFile(env), config / "zorvik" / "defaults.json");
    auto d = UserDefaults::openStandard(env);
    ASSERT_TRUE(d);
    ASSERT_TRUE(d->set("onboardingShown", true));
    struct stat st {};
    ASSERT_EQ(::stat((config / "zorvik" / "defaults.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    EnvLookup none = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
    EXPECT_EQ(FAILURE_OF(UserDefaults::openStandard(none)).kind, DefaultsError::Kind::noHomeFolder);
}

TEST_F(UserDefaultsTest, DomainFilesAreStoresBesideTheStandardOne) {
    const auto config = tmp.path() / "config";
    EnvLookup env = [&](std::string_view name) -> std::optional<std::string> {
        if (name == "XDG_CONFIG_HOME") return config.string();
        if (name == "HOME") return "/nonexistent-home";
        return std::nullopt;
    };
    EXPECT_EQ(UserDefaults::domainFile("quintaris.zorvik", env), UserDefaults::standardFile(env));
    EXPECT_EQ(UserDefaults::domainFile("quintaris.trevalund", env), config / "trevalund" / "defaults.json");
    EXPECT_EQ(UserDefaults::domainFile("quintaris.zorvik-brimvale", env),
              config / "zorvik-brimvale" / "defaults.json");
    for (std::string_view bad : {"quintaris.", "quintaris..", "quintaris.a/b", "other.zorvik", "zorvik"})
        EXPECT_EQ(FAILURE_OF(UserDefaults::domainFile(bad, env)).kind, DefaultsError::Kind::invalidValue) << bad;
}

TEST_F(UserDefaultsTest, ConcurrentWritersLoseNothing) {
    auto d = openStore();
    std::vector<std::jthread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) ASSERT_TRUE(d.set(fmt::format("k{}-{}", t, i), i));
        });
    threads.clear();
    auto again = openStore();
    for (int t = 0; t < 4; ++t)
        for (int i = 0; i < 20; ++i) EXPECT_EQ(again.integer(fmt::format("k{}-{}", t, i)), i);
}

TEST_F(UserDefaultsTest, DeferredValuesAreSeenAtOnceAndWrittenAtAPace) {
    auto d = openStore();
    std::atomic<int> commits = 0;
    d.setBeforeCommitHookForTesting([&](const fs::path&) -> std::expected<void, DefaultsError> {
        ++commits;
        return {};
    });
    const auto start = std::chrono::steady_clock::now();
    for (int i = 1; i <= 1000; ++i) {
        d.setDeferred("height", static_cast<double>(i));
        ASSERT_EQ(d.doubleValue("height"), i);
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(d.flush());
    // One write at once, then at most one per interval that passed, and the flush.
    EXPECT_LE(commits.load(), 3 + static_cast<int>(elapsed / UserDefaults::deferredWriteInterval));
    EXPECT_EQ(openStore().doubleValue("height"), 1000.0);
    // Nothing is left to write: a second flush commits nothing.
    const int before = commits.load();
    ASSERT_TRUE(d.flush());
    EXPECT_EQ(commits.load(), before);

    // The destructor writes what is left; a synchronous write takes the deferred values along.
    {
        auto other = openStore();
        other.setDeferred("height", 5.0);
        ASSERT_TRUE(other.set("other", 1));
        EXPECT_EQ(openStore().doubleValue("height"), 5.0);
        other.setDeferred("height", 6.0);
    }
    EXPECT_EQ(openStore().doubleValue("height"), 6.0);
}

TEST_F(UserDefaultsTest, ADeferredValueThatCannotBeWrittenStaysForThisRun) {
    auto d = openStore();
    d.setBeforeCommitHookForTesting([](const fs::path&) -> std::expected<void, DefaultsError> {
        return std::unexpected(DefaultsError{DefaultsError::Kind::aborted, 0, {}});
    });
    d.setDeferred("height", 7.0);
    EXPECT_EQ(d.doubleValue("height"), 7.0);
    // Whether the writer thread or the flush met the failure first, it is no crash and no loss.
    (void)d.flush();
    EXPECT_EQ(d.doubleValue("height"), 7.0);
    EXPECT_FALSE(fs::exists(file));
    d.setBeforeCommitHookForTesting(nullptr);
}

TEST_F(UserDefaultsTest, HeldChangesAreSeenAtOnceAndGoToDiskInOneWholeWrite) {
    auto d = openStore();
    ASSERT_TRUE(d.set("kept", 1));
    ASSERT_TRUE(d.set("gone", 2));
    const std::string before = readText(file);
    int commits = 0;
    bool aborts = true;
    d.setBeforeCommitHookForTesting([&](const fs::path&) -> std::expected<void, DefaultsError> {
        ++commits;
        if (aborts) return std::unexpected(DefaultsError{DefaultsError::Kind::aborted, 0, {}});
        return {};
    });
    {
        auto hold = d.holdWrites();
        ASSERT_TRUE(d.set("a", "eins"));
        ASSERT_TRUE(d.remove("gone"));
        {
            auto inner = d.holdWrites();
            ASSERT_TRUE(d.set("b", true));
            ASSERT_TRUE(inner.commit());  // the outer hold still holds
        }
        // Refused as a write refuses it, and nothing changes.
        const auto refused = d.set("a", "\xc3");
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().kind, DefaultsError::Kind::invalidValue);
        EXPECT_EQ(d.string("a"), "eins");
        EXPECT_EQ(d.boolValue("b"), true);
        EXPECT_EQ(d.get("gone"), std::nullopt);
        EXPECT_EQ(commits, 0);
        EXPECT_EQ(readText(file), before) << "nothing reaches the disk while the hold lives";

        // A write that ends before its rename (a crash there) leaves the former whole file.
        const auto failed = hold.commit();
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().kind, DefaultsError::Kind::aborted);
    }
    EXPECT_EQ(commits, 1);
    EXPECT_EQ(readText(file), before);
    EXPECT_EQ(entries(tmp.path()), std::vector<fs::path>{"defaults.json"}) << "no temporary file left over";
    EXPECT_EQ(d.string("a"), "eins") << "kept for this run";

    // The flush writes them, in one write with the whole store.
    aborts = false;
    ASSERT_TRUE(d.flush());
    EXPECT_EQ(commits, 2);
    auto reopened = openStore();
    EXPECT_EQ(reopened.integer("kept"), 1);
    EXPECT_EQ(reopened.string("a"), "eins");
    EXPECT_EQ(reopened.boolValue("b"), true);
    EXPECT_EQ(reopened.get("gone"), std::nullopt);

    // A hold that ends without a commit writes once; one without changes writes nothing.
    {
        auto hold = d.holdWrites();
        ASSERT_TRUE(d.set("c", 3));
        ASSERT_TRUE(d.set("c", 4));
    }
    EXPECT_EQ(commits, 3);
    EXPECT_EQ(openStore().integer("c"), 4);
    ASSERT_TRUE(d.holdWrites().commit());
    EXPECT_EQ(commits, 3);
    d.setBeforeCommitHookForTesting(nullptr);
}

}  // namespace
}  // namespace zorvik::platform
