// What a shell command changed: snapshots and their comparison on real folders, the texts, and the
// cycle from the start of a command to the tint and the summary, with its generation guard.

#include "Commands/CommandSets/CommandSetFixture.h"
#include "Commands/CommandSets/RowTint.h"

#include <sys/stat.h>

using namespace zorvik::testsupport;
namespace stdfs = std::filesystem;
namespace effect = zorvik::commands::CommandEffect;

namespace ZORVIK_UNITY_ID {

TEST(CommandEffectTexts, NamesAndDurations) {
    EXPECT_EQ(effect::name(""), std::nullopt);
    EXPECT_EQ(effect::name(" \t "), std::nullopt);
    EXPECT_EQ(effect::name("   make -j2 all"), std::optional<std::string>("make"));
    for (const char* line : {"clear;ls", "clear&& ls", "clear|cat", "clear>out", "clear&", "clear\nls"})
        EXPECT_EQ(effect::name(line), std::optional<std::string>("clear")) << line;
    EXPECT_EQ(effect::name(";"), std::nullopt);
    const std::vector<std::pair<double, const char*>> durations{
        {-3, "0:00"}, {0, "0:00"}, {59.99, "0:59"}, {75.9, "1:15"}, {3599, "59:59"}, {3600, "1:00:00"}, {3661, "1:01:01"}};
    for (auto [seconds, text] : durations) EXPECT_EQ(effect::durationText(seconds), text) << seconds;
}

class RowTintTest : public CommandSetFixture {
protected:
    std::shared_ptr<CommandEffectCycle> cycle;
    const effect::Instant t0 = std::chrono::system_clock::from_time_t(1'700'000'000);

    void SetUp() override {
        write(temp.path() / "w" / "same", "1234");
        write(temp.path() / "w" / "touched", "1234");
        write(temp.path() / "w" / "recreated", "old");
        dir("other");
        buildStandard(folder("w"), folder("other"));
        cycle = CommandEffectCycle::make(store, {});
    }
    stdfs::path w() const { return temp.path() / "w"; }
    static void setTime(const stdfs::path& p, std::int64_t seconds, long nanoseconds) {
        timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
        ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
    }
    std::vector<FileItem> listed(PaneStore& pane) { return pane.pane().entries.items(); }
    // Runs one command through the four events and waits for its comparison.
    void runCommand(const std::string& line, std::optional<int> exit, double seconds, const std::function<void()>& body) {
        cycle->commandStarted(t0);
        cycle->commandLine(line);
        body();
        // The panes have read the folder again by the time the prompt returns.
        store->left().refresh();
        store->right().refresh();
        settle();
        cycle->commandFinished(exit, t0 + std::chrono::duration_cast<std::chrono::system_clock::duration>(
                                             std::chrono::duration<double>(seconds)));
        const auto before = shown.size();
        cycle->promptReturned();
        // Each round lets the grace of panes watched by change events pass.
        pumpUntil([&] {
            clock.advance(std::chrono::milliseconds(300));
            return shown.size() > before;
        });
        settle();
    }
};

TEST_F(RowTintTest, AMillisecondIsAChangeAndARecreatedFileIsNew) {
    setTime(w() / "same", 1'600'000'000, 0);
    setTime(w() / "touched", 1'600'000'000, 0);
    store->left().refresh();
    settle();
    auto before = effect::commandSnapshot(store->left(), t0);
    ASSERT_TRUE(before);
    EXPECT_EQ(before->folder, w().string());

    setTime(w() / "same", 1'600'000'000, 0);           // the very same time and size
    setTime(w() / "touched", 1'600'000'000, 1'000'000);  // one millisecond later
    write(w() / "recreated.new", "old");  // a new file replaces the old one under its name
    stdfs::rename(w() / "recreated.new", w() / "recreated");
    store->left().refresh();
    settle();
    const auto result = effect::compare(*before, listed(store->left()));
    auto id = [&](const char* name) { return entry(store->left(), name)->id; };
    EXPECT_EQ(result.changed, (std::unordered_set<FileID>{id("touched")}));
    EXPECT_EQ(result.new_, (std::unordered_set<FileID>{id("recreated")}));
    EXPECT_EQ(result.removed, 1);
}

TEST_F(RowTintTest, NoSnapshotOfAVirtualOrUnfinishedListing) {
    SearchHit hit{FSPath::local((w() / "same").string()), *entry(store->left(), "same"), {"same"}, 1};
    store->left().openResultsTab(SearchResultsSnapshot(folder("w"), "Suche", {hit}, HistoryEntry{FSLocation(folder("w")), {}, {}},
                                                       false, false),
                                 false);
    settle();
    EXPECT_FALSE(effect::commandSnapshot(store->left(), t0));
}

TEST_F(RowTintTest, BothPanesOnOneFolderCountOnceAndGetTheTint) {
    store->right().navigate(folder("w"));
    settle();
    runCommand("  touch new1 new2", 1, 12.5, [&] {
        write(w() / "new1", "");
        write(w() / "new2", "");
    });
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().text, "touch: 2 neu, Exit 1");
    EXPECT_TRUE(shown.back().isFailure);
    EXPECT_EQ(cycle->resultLine(), std::optional<std::string>("Exit 1 · 0:12"));
    for (PaneStore* pane : {&store->left(), &store->right()}) {
        ASSERT_TRUE(pane->commandTint());
        EXPECT_EQ(pane->commandTint()->new_.size(), 2U);
        EXPECT_EQ(pane->commandTint()->command, std::optional<std::string>("touch"));
    }
    // The next start clears the tints; a short run leaves no result line.
    cycle->commandStarted(t0);
    EXPECT_FALSE(store->left().commandTint());
    EXPECT_FALSE(cycle->resultLine());
}

TEST_F(RowTintTest, ANewerStartVoidsAnOlderComparison) {
    cycle->commandStarted(t0);
    cycle->commandLine("rm same");
    stdfs::remove(w() / "same");
    store->left().refresh();
    settle();
    cycle->commandFinished(0, t0);
    cycle->promptReturned();  // its comparison is posted and waits for its grace
    EXPECT_EQ(cycle->generation(), 1);

    runCommand("touch fresh", std::nullopt, 1, [&] { write(w() / "fresh", ""); });
    EXPECT_EQ(cycle->generation(), 2);
    settle();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().text, "touch: 1 neu");
    EXPECT_TRUE(std::ranges::none_of(shown, [](const TransientStatus& s) { return s.text.starts_with("rm"); }));

    // A start while a run is open takes no new snapshot and keeps the run.
    cycle->commandStarted(t0);
    ASSERT_TRUE(cycle->hasOpenRun());
    cycle->commandStarted(t0);
    EXPECT_EQ(cycle->generation(), 3);
}

TEST(CommandEffectSummary, Parts) {
    EXPECT_EQ(CommandEffectCycle::summary(std::nullopt, 0, 0, 0, 0), std::nullopt);
    EXPECT_EQ(CommandEffectCycle::summary(std::nullopt, 0, 0, 0, std::nullopt), std::nullopt);
    auto s = CommandEffectCycle::summary(std::string("cp"), 1, 2, 3, 0);
    ASSERT_TRUE(s);
    // A reported clean exit completes the counts.
    EXPECT_EQ(s->text, "cp: 1 neu, 2 geändert, 3 entfernt, Exit 0");
    EXPECT_FALSE(s->isFailure);
    EXPECT_EQ(s->duration, TransientStatus::defaultDuration);
    const struct {
        std::optional<std::string> name;
        std::int64_t added;
        std::optional<int> exit;
        std::optional<std::string> text;
        bool failure;
    } table[] = {
        {"touch", 1, 0, "touch: 1 neu, Exit 0", false},
        {"touch", 1, std::nullopt, "touch: 1 neu", false},
        {"false", 0, 1, "false: Exit 1", true},
        {"true", 0, 0, std::nullopt, false},
    };
    for (const auto& row : table) {
        const auto status = CommandEffectCycle::summary(row.name, row.added, 0, 0, row.exit);
        EXPECT_EQ(status ? std::optional(status->text) : std::nullopt, row.text);
        if (status) {
            EXPECT_EQ(status->isFailure, row.failure) << status->text;
        }
    }
}

}  // namespace ZORVIK_UNITY_ID
