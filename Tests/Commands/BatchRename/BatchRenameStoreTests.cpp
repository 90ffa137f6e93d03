// The batch rename store over real temp folders: opening on the selection, the folder listings,
// the preview pipeline with its texts, typed names, presets and reset.

#include "Commands/BatchRename/BatchRenameFixture.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <regex>

namespace ZORVIK_UNITY_ID {

using namespace zorvik::testsupport;
using zorvik::batchrename::CaseMode;
using zorvik::batchrename::RenamePlan;
using zorvik::batchrename::RenamePreset;
using zorvik::batchrename::RenameRule;
using zorvik::batchrename::RuleError;
using zorvik::commands::BatchRenameStore;
namespace fs = std::filesystem;

// Holds the planning calls the test picks until it opens the gate; they ignore cancellation.
class PlanningGate {
public:
    std::function<bool(int call)> holds = [](int) { return false; };

    BatchRenameStore::Planning planning() {
        return [this](const auto& inputs, const auto& rule, const auto& manual, const auto& folders,
                      const auto& intermediate, const auto& cancelled) {
            int call = 0;
            {
                std::unique_lock lock(mutex_);
                call = ++calls_;
                if (holds(call)) {
                    ++held_;
                    changed_.notify_all();
                    changed_.wait(lock, [&] { return open_; });
                    --held_;
                    changed_.notify_all();
                }
            }
            return BatchRenameStore::defaultPreviewPlanning(inputs, rule, manual, folders, intermediate, cancelled);
        };
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    // Waits until no call is held any longer.
    bool awaitReleased() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return held_ == 0; });
    }
    bool awaitHeld(int n) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return held_ >= n; });
    }
    ~PlanningGate() { open(); }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int calls_ = 0;
    int held_ = 0;
    bool open_ = false;
};

class BatchRenameStoreTests : public BatchRenameFixture {
protected:
    RenameRule prefixed(const std::string& prefix) {
        RenameRule rule;
        rule.namePattern = prefix + "[N]";
        return rule;
    }
};

TEST_F(BatchRenameStoreTests, OpeningTakesTheSelectionAndTheLastStartedRule) {
    for (auto name : {"a.txt", "b.txt", "c.txt"}) touch(dir("left") / name);
    presets.list = {RenamePreset{"Fotos", prefixed("F-")}, RenamePreset{"__last", prefixed("L-")}};
    buildOn(folder("left"));
    mark({"a.txt", "c.txt"});
    openStore();

    ASSERT_EQ(rename->inputs().size(), 2u);
    EXPECT_EQ(rename->inputs()[0].path, at("left/a.txt"));
    EXPECT_EQ(rename->inputs()[1].path, at("left/c.txt"));
    EXPECT_EQ(rename->rule(), prefixed("L-"));
    EXPECT_EQ(newNames(), (std::vector<std::string>{"L-a.txt", "L-c.txt"}));
    EXPECT_EQ(rename->summary(), "2 Einträge \u00B7 2 ändern sich \u00B7 0 Konflikte");
    EXPECT_TRUE(rename->canStart());
    EXPECT_FALSE(rename->isPreviewPending());
    EXPECT_FALSE(rename->spansSeveralFolders());
    EXPECT_EQ(rename->commonRoot(), folder("left"));
    EXPECT_EQ(rename->relativeFolder(rename->rows()[0]), "");
    ASSERT_EQ(rename->folders().size(), 1u);
    EXPECT_FALSE(rename->folders().begin()->second.foldsCase());  // the temp folder tells case apart
    EXPECT_TRUE(rename->folders().begin()->second.isComplete());

    // Without "__last" the default rule; typed names never survive an opening.
    rename->setManualName("x.txt", at("left/a.txt"));
    presets.list.pop_back();
    mark({"b.txt"});
    openStore();
    EXPECT_EQ(rename->rule(), RenameRule{});
    EXPECT_TRUE(rename->manualNames().empty());
    EXPECT_EQ(rename->inputs().size(), 1u);
    EXPECT_EQ(rename->summary(), "1 Eintrag \u00B7 0 ändern sich \u00B7 0 Konflikte");
    EXPECT_FALSE(rename->canStart());  // nothing to change
    EXPECT_FALSE(rename->hint().has_value());
}

TEST_F(BatchRenameStoreTests, AnEmptyPaneGivesAnEmptyStore) {
    buildOn(folder("left"));
    openStore();
    EXPECT_TRUE(rename->inputs().empty());
    EXPECT_TRUE(rename->folders().empty());
    EXPECT_TRUE(rename->unreadableFolders().empty());
    EXPECT_FALSE(rename->commonRoot().has_value());
    EXPECT_EQ(rename->summary(), "0 Einträge \u00B7 0 ändern sich \u00B7 0 Konflikte");
}

TEST_F(BatchRenameStoreTests, AResultListSpanningFoldersTakesTheHitsOnceWithTheirCommonRoot) {
    touch(dir("a/b") / "x");
    touch(dir("a/c/d") / "y");
    touch(dir("a") / "z");
    buildOn(folder("a"));
    // The same path twice: one input.
    openResults(folder("a"), {at("a/b/x"), at("a/c/d/y"), at("a/z"), at("a/b/x")});
    openStore();

    ASSERT_EQ(rename->inputs().size(), 3u);
    EXPECT_TRUE(rename->spansSeveralFolders());
    EXPECT_EQ(rename->commonRoot(), folder("a"));
    std::vector<std::string> relative;
    for (const auto& row : rename->rows()) relative.push_back(rename->relativeFolder(row));
    EXPECT_EQ(relative, (std::vector<std::string>{"b", "c/d", ""}));
    EXPECT_EQ(rename->folders().size(), 3u);
}

TEST_F(BatchRenameStoreTests, TheCommonPrefixOfFolders) {
    const auto archive = FSEndpoint::archive(ArchiveID{});
    struct Case {
        std::vector<FSPath> folders;
        std::optional<FSPath> root;
    };
    const std::vector<Case> cases{
        {{}, std::nullopt},
        {{FSPath::local("/a/b")}, FSPath::local("/a/b")},
        {{FSPath::local("/a/b"), FSPath::local("/a/c/d")}, FSPath::local("/a")},
        {{FSPath::local("/a/b"), FSPath::local("/x")}, FSPath::local("/")},
        {{FSPath::local("/a/b"), FSPath(archive, "/a/b")}, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(BatchRenameStore::commonPrefix(c.folders), c.root) << c.folders.size();
    }
}

TEST_F(BatchRenameStoreTests, ListingsTellUnreadableAndIncompleteFoldersAndHowTheyFoldCase) {
    touch(dir("r/g1") / "x");
    touch(dir("r/g2") / "y");
    touch(dir("r/ok") / "z");
    buildOn(folder("r"));
    openResults(folder("r"), {at("r/g1/x"), at("r/g2/y"), at("r/ok/z")});
    fs::remove_all(dir("r/g1"));
    fs::remove_all(dir("r/g2"));
    openStore();

    EXPECT_EQ(rename->unreadableFolders(), (std::vector<FSPath>{at("r/g1"), at("r/g2")}));
    EXPECT_EQ(rename->validationError(), "Diese Ordner ließen sich nicht lesen: " + at("r/g1").posix() + ", " +
                                             at("r/g2").posix());
    EXPECT_FALSE(rename->canStart());
    EXPECT_EQ(rename->folders().size(), 1u);
    EXPECT_TRUE(rename->folders().contains(folder("r/ok")));

    // One unreadable folder; a listing that skipped an entry; a failing capability lookup folds case.
    touch(dir("r/g2") / "y");
    shaped->skipping.insert(folder("r/ok"));
    shaped->fault = [](std::string_view call, const FSPath&) -> std::optional<AnyError> {
        if (call == "capabilities") return AnyError(CancellationError());
        return std::nullopt;
    };
    bool done = false;
    rename->recheck([&] { done = true; });
    ASSERT_TRUE(pumpUntil([&] { return done; }));
    EXPECT_EQ(rename->unreadableFolders(), std::vector<FSPath>{at("r/g1")});
    EXPECT_EQ(rename->validationError(), "Der Ordner \u201E" + at("r/g1").posix() + "\u201C ließ sich nicht lesen.");
    EXPECT_FALSE(rename->folders().at(folder("r/ok")).isComplete());
    EXPECT_TRUE(rename->folders().at(folder("r/ok")).foldsCase());
    EXPECT_TRUE(rename->folders().at(folder("r/g2")).isComplete());
    EXPECT_EQ(rename->hint(), "Ein Ordner ließ sich nur unvollständig lesen.");
}

TEST_F(BatchRenameStoreTests, FromAThousandInputsEditsWaitAndOnlyTheLastOneIsPlanned) {
    for (int i = 0; i < 1000; ++i) touch(dir("many") / ("f" + std::to_string(i)));
    buildOn(folder("many"));
    store->left().markAll();
    // The opening itself waits too.
    bool opened = false;
    rename->open([&] { opened = true; });
    ASSERT_TRUE(pumpUntil([&] {
        if (previewClock.sleeperCount() > 0) previewClock.advance(std::chrono::milliseconds(100));
        return opened;
    }));
    ASSERT_EQ(rename->inputs().size(), 1000u);

    const auto t0 = previewClock.now();
    changes.clear();
    edit([](RenameRule& r) { r.namePattern = "A-[N]"; });
    EXPECT_TRUE(rename->isPreviewPending());
    EXPECT_FALSE(rename->canStart());
    ASSERT_TRUE(previewClock.waitForSleeperUntil(t0 + std::chrono::milliseconds(100), std::chrono::seconds(10)));
    previewClock.advance(std::chrono::milliseconds(50));
    edit([](RenameRule& r) { r.namePattern = "B-[N]"; });
    ASSERT_TRUE(previewClock.waitForSleeperUntil(t0 + std::chrono::milliseconds(150), std::chrono::seconds(10)));
    previewClock.advance(std::chrono::milliseconds(100));
    settlePreview();
    EXPECT_EQ(rename->rows().front().newName.substr(0, 2), "B-");
    EXPECT_EQ(std::ranges::count(changes, BatchRenameStore::Change::rows), 1);
    EXPECT_TRUE(rename->canStart());

    // 999 inputs plan at once, without the clock moving.
    std::unordered_set<FileID> all;
    for (const auto& e : store->left().pane().entries) {
        if (e.name != "f0") all.insert(e.id);
    }
    store->left().setMarked(std::move(all));
    openStore();
    ASSERT_EQ(rename->inputs().size(), 999u);
    edit([](RenameRule& r) { r.namePattern = "C-[N]"; });
    settlePreview();
    EXPECT_EQ(rename->rows().front().newName.substr(0, 2), "C-");
}

TEST_F(BatchRenameStoreTests, AResultAfterANewerRequestIsDroppedAndWaitersWaitForTheNewest) {
    for (auto name : {"a", "b"}) touch(dir("left") / name);
    PlanningGate gate;
    buildOn(folder("left"), gate.planning());
    store->left().markAll();
    openStore();
    const auto rowsBefore = rename->rows();

    gate.holds = [](int call) { return call >= 2; };
    edit([](RenameRule& r) { r.namePattern = "1-[N]"; });
    ASSERT_TRUE(gate.awaitHeld(1));
    int resumed = 0;
    rename->awaitPreviewSettled([&] { ++resumed; });
    rename->awaitPreviewSettled([&] { ++resumed; });
    gate.holds = [](int) { return false; };
    edit([](RenameRule& r) { r.namePattern = "2-[N]"; });
    settlePreview();
    EXPECT_EQ(resumed, 2);  // one result resumes every waiter
    EXPECT_EQ(newNames(), (std::vector<std::string>{"2-a", "2-b"}));

    gate.open();  // the older plan ends now and is dropped
    ASSERT_TRUE(gate.awaitReleased());
    queue.drain();
    EXPECT_EQ(newNames(), (std::vector<std::string>{"2-a", "2-b"}));
    EXPECT_NE(rename->rows(), rowsBefore);
    EXPECT_TRUE(rename->canStart());

    // Nothing pending: at once.
    bool atOnce = false;
    rename->awaitPreviewSettled([&] { atOnce = true; });
    EXPECT_TRUE(atOnce);
}

TEST_F(BatchRenameStoreTests, ABadRuleKeepsTheRowsAndBlocksTheStart) {
    touch(dir("left") / "a");
    buildOn(folder("left"));
    store->left().markAll();
    openStore();
    edit([](RenameRule& r) { r.namePattern = "x-[N]"; });
    settlePreview();
    const auto rows = rename->rows();
    ASSERT_TRUE(rename->canStart());

    edit([](RenameRule& r) { r.counterStep = 0; });
    settlePreview();
    EXPECT_EQ(rename->validationError(), "Der Zählerschritt darf nicht 0 sein.");
    EXPECT_FALSE(rename->canStart());
    EXPECT_EQ(rename->rows(), rows);

    edit([](RenameRule& r) {
        r.counterStep = 1;
        r.search = "(";
        r.searchIsRegex = true;
    });
    settlePreview();
    ASSERT_TRUE(rename->validationError().has_value());
    EXPECT_TRUE(rename->validationError()->starts_with("Der reguläre Ausdruck ist ungültig: U_REGEX"))
        << *rename->validationError();
    EXPECT_FALSE(rename->canStart());
    EXPECT_EQ(rename->rows(), rows);
}

TEST_F(BatchRenameStoreTests, ARunawayExpressionIsTooSlowAndEndsSoonAfter) {
    touch(dir("left") / (std::string(40, 'a') + "b"));
    buildOn(folder("left"));
    store->left().markAll();
    openStore();
    const auto rows = rename->rows();

    edit([](RenameRule& r) {
        r.search = "(a+)+$";
        r.searchIsRegex = true;
    });
    ASSERT_TRUE(previewClock.waitForSleepers(1, std::chrono::seconds(10)));
    previewClock.advance(std::chrono::seconds(2));
    settlePreview();
    EXPECT_EQ(rename->validationError(), "Das Suchmuster rechnet zu lange \u2014 die Vorschau wurde abgebrochen.");
    EXPECT_EQ(rename->validationError(), BatchRenameStore::tooSlowText());
    EXPECT_FALSE(rename->canStart());
    EXPECT_EQ(rename->rows(), rows);
    // The abandoned plan sees its probe inside the expression and gives its place back.
    EXPECT_TRUE(pumpUntil([&] { return pending->current() == 0; }));
}

TEST_F(BatchRenameStoreTests, AFifthExpressionWhileFourAreAbandonedIsTooSlowAtOnce) {
    touch(dir("left") / "a");
    PlanningGate gate;
    gate.holds = [](int call) { return call >= 2; };  // every plan after the opening's
    buildOn(folder("left"), gate.planning());
    store->left().markAll();
    openStore();
    for (int i = 1; i <= 4; ++i) {
        edit([i](RenameRule& r) {
            r.search = "a{" + std::to_string(i) + "}";
            r.searchIsRegex = true;
        });
        ASSERT_TRUE(gate.awaitHeld(i));
        ASSERT_TRUE(previewClock.waitForSleepers(1, std::chrono::seconds(10)));
        previewClock.advance(std::chrono::seconds(2));
        settlePreview();
        EXPECT_EQ(rename->validationError(), BatchRenameStore::tooSlowText());
    }
    EXPECT_EQ(pending->current(), 4);
    edit([](RenameRule& r) { r.search = "b"; });
    settlePreview();  // refused without a wait
    EXPECT_EQ(rename->validationError(), BatchRenameStore::tooSlowText());
    gate.open();
    EXPECT_TRUE(pumpUntil([&] { return pending->current() == 0; }));
}

TEST_F(BatchRenameStoreTests, TheCountedTexts) {
    struct Case {
        std::size_t count;
        const char* entries;
        const char* changing;
        const char* conflicts;
    };
    for (const Case& c : {Case{0, "0 Einträge", "0 ändern sich", "0 Konflikte"},
                          Case{1, "1 Eintrag", "1 ändert sich", "1 Konflikt"},
                          Case{25, "25 Einträge", "25 ändern sich", "25 Konflikte"}}) {
        EXPECT_EQ(BatchRenameStore::entriesText(c.count), c.entries);
        EXPECT_EQ(BatchRenameStore::changingText(c.count), c.changing);
        EXPECT_EQ(BatchRenameStore::conflictsText(c.count), c.conflicts);
    }
    EXPECT_EQ(BatchRenameStore::message(RuleError::invalidRegex("U_REGEX_MISMATCHED_PAREN", 0)),
              "Der reguläre Ausdruck ist ungültig: U_REGEX_MISMATCHED_PAREN");
}

TEST_F(BatchRenameStoreTests, IntermediateNamesFollowTheSeedAndCounter) {
    auto first = BatchRenameStore::intermediateNames(41);
    auto again = BatchRenameStore::intermediateNames(41);
    auto next = BatchRenameStore::intermediateNames(42);
    const std::regex form(R"(\.zorv-rn-[0-9a-f]{16}\.tmp)");
    const std::vector<std::string> names{first(), first(), first()};
    for (const auto& name : names) {
        EXPECT_TRUE(std::regex_match(name, form)) << name;
        EXPECT_EQ(name, again());
    }
    EXPECT_NE(names[0], names[1]);
    EXPECT_NE(names[1], names[2]);
    // Seed and counter are added: seed 42's first name is seed 41's second.
    EXPECT_EQ(next(), names[1]);
}

TEST_F(BatchRenameStoreTests, TypedNamesGoWithARuleChangeButNotWithAReset) {
    for (auto name : {"a", "b"}) touch(dir("left") / name);
    buildOn(folder("left"));
    store->left().markAll();
    openStore();

    auto generation = rename->previewGeneration();
    rename->setManualName("neu", at("left/a"));
    rename->setManualName("", at("left/a"));
    EXPECT_TRUE(rename->manualNames().empty());
    EXPECT_EQ(rename->previewGeneration(), generation + 2);
    settlePreview();

    rename->setManualName("neu", at("left/a"));
    settlePreview();
    EXPECT_EQ(rename->rows()[0].status.kind, RenamePlan::Status::Kind::manual);
    generation = rename->previewGeneration();
    rename->setRule(rename->rule());  // an equal rule: nothing happens
    EXPECT_EQ(rename->previewGeneration(), generation);
    EXPECT_EQ(rename->manualNames().size(), 1u);

    edit([](RenameRule& r) { r.search = "a"; });
    EXPECT_TRUE(rename->manualNames().empty());
    settlePreview();
    EXPECT_EQ(rename->hint(), "Handänderungen verworfen");
    edit([](RenameRule& r) { r.replace = "z"; });
    settlePreview();
    EXPECT_FALSE(rename->hint().has_value());

    // Also a failed preview shows it.
    rename->setManualName("neu", at("left/a"));
    settlePreview();
    edit([](RenameRule& r) { r.counterStep = 0; });
    settlePreview();
    EXPECT_EQ(rename->hint(), "Handänderungen verworfen");

    // A reset under a custom rule clears names through the hook; under the default rule by itself.
    rename->reset();
    EXPECT_FALSE(rename->hint().has_value());
    settlePreview();
    EXPECT_FALSE(rename->hint().has_value());
    EXPECT_EQ(rename->rule(), RenameRule{});
    rename->setManualName("neu", at("left/a"));
    settlePreview();
    generation = rename->previewGeneration();
    rename->reset();
    EXPECT_EQ(rename->previewGeneration(), generation + 1);
    EXPECT_TRUE(rename->manualNames().empty());
    settlePreview();
    EXPECT_FALSE(rename->hint().has_value());
}

TEST_F(BatchRenameStoreTests, PresetsKeepTheirOrderAndTheReservedOneStaysHidden) {
    touch(dir("left") / "a");
    presets.list = {RenamePreset{"__last", prefixed("L-")}};
    buildOn(folder("left"));
    store->left().markAll();
    openStore();

    rename->setRule(prefixed("1-"));
    rename->savePreset("Fotos");
    rename->setRule(prefixed("2-"));
    rename->savePreset("Belege");
    rename->setRule(prefixed("3-"));
    rename->savePreset("Fotos");
    EXPECT_EQ(rename->presetNames(), (std::vector<std::string>{"Fotos", "Belege"}));
    EXPECT_EQ(presets.list[1], (RenamePreset{"Fotos", prefixed("3-")}));

    const auto before = presets.list;
    const int writes = presets.writes;
    rename->savePreset("");
    rename->savePreset("__last");
    EXPECT_EQ(presets.list, before);
    EXPECT_EQ(presets.writes, writes);
    EXPECT_TRUE(BatchRenameStore::isReservedPresetName("__last"));
    EXPECT_FALSE(BatchRenameStore::isReservedPresetName("__Last"));

    rename->loadPreset("__last");
    EXPECT_EQ(rename->rule(), prefixed("3-"));
    rename->loadPreset("Belege");
    EXPECT_EQ(rename->rule(), prefixed("2-"));
    rename->loadPreset("Unbekannt");
    EXPECT_EQ(rename->rule(), prefixed("2-"));

    rename->deletePreset("__last");
    EXPECT_EQ(presets.list.front().name, "__last");
    presets.list.push_back(RenamePreset{"Belege", prefixed("4-")});
    rename->deletePreset("Belege");
    EXPECT_EQ(rename->presetNames(), std::vector<std::string>{"Fotos"});
    settlePreview();
}

TEST_F(BatchRenameStoreTests, TheStoreMayGoWhileAPreviewRuns) {
    touch(dir("left") / "a");
    PlanningGate gate;
    buildOn(folder("left"), gate.planning());
    store->left().markAll();
    openStore();
    gate.holds = [](int) { return true; };
    bool resumed = false;
    edit([](RenameRule& r) { r.namePattern = "x[N]"; });
    rename->awaitPreviewSettled([&] { resumed = true; });
    ASSERT_TRUE(gate.awaitHeld(1));
    rename.reset();
    gate.open();
    ASSERT_TRUE(gate.awaitReleased());
    queue.drain();
    EXPECT_FALSE(resumed);
}

}  // namespace ZORVIK_UNITY_ID
