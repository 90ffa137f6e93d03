// Key chords and commands through the workspace store: the refusal chain, its one message, the
// explanation of refused chords and explicit targets.

#include "Commands/Workspace/WorkspaceFixture.h"

#include <algorithm>

using namespace zorvik::testsupport;

namespace ZORVIK_UNITY_ID {

struct FailedRun final : ErrorOf<FailedRun> {
    std::string describe() const override { return "failed run"; }
    bool operator==(const FailedRun&) const { return true; }
};

class WorkspaceDispatchTest : public WorkspaceFixture {
protected:
    std::vector<CommandID> willPerform;
    std::vector<CommandID> performed;
    std::vector<std::vector<std::string>> ranOn;  // the effective selection of every run, by name

    void SetUp() override {
        auto always = [](const CommandContext&) { return true; };
        auto record = [this](const CommandContext& c, WorkspaceStore&, CommandCompletion done) {
            std::vector<std::string> names;
            for (auto& i : c.effectiveSelection) names.push_back(i.name);
            ranOn.push_back(names);
            done({});
        };
        add("cursorDown", always, [](const CommandContext&, WorkspaceStore& s, CommandCompletion done) {
            s.source().moveCursor(1);
            done({});
        });
        add("copy", always, record, "Kopieren");
        add("move", always, record, "Bewegen");
        add("trash", [](const CommandContext& c) { return c.source.location.path.isLocal(); }, record, "Papierkorb");
        add("markAll", [](const CommandContext&) { return false; }, record, "Alles markieren");
        add("batchRename", always, record, "Mehrfach umbenennen");
        add("compareFolders", [](const CommandContext&) { return false; }, record, "Vergleichen");
        add("rename", always, [](const CommandContext&, WorkspaceStore&, CommandCompletion done) {
            done(std::unexpected(AnyError(FailedRun())));
        });
        // Listed, but the part of the window that would carry it out is still to come.
        add("toggleQuickView", always, nullptr, "Vorschau-Bereich");
        bind("down", CommandID::cursorDown);
        bind("F5", CommandID::copy);
        bind("F6", CommandID::move);
        bind("F8", CommandID::trash);
        bind("cmd+a", CommandID::markAll);
        bind("F2", CommandID::rename);
        bind("cmd+k", CommandID::compareFolders);
        bind("F9", CommandID("noSuchCommand"));
        bind("F3", CommandID::toggleQuickView);
        buildDefault();
        store->onCommandWillPerform = [this](const CommandID& id) { willPerform.push_back(id); };
        store->onCommandPerformed = [this](const CommandID& id) { performed.push_back(id); };
    }

public:
    // Shows the active tab of a pane at another location with two entries and the cursor on the first.
    void relocate(PaneStore& pane, FSPath path) {
        pane.mutateStack([&](PaneStack& s) {
            auto& state = s.active().pane;
            state.location = FSLocation(std::move(path));
            state.entries = {item(101, "x"), item(102, "y")};
            state.listing = ListingState::complete(0);
            state.cursor = CursorRow::item(state.entries.front().id);
        });
    }
    static FSPath archivePath() {
        return FSPath(FSEndpoint::archive(ArchiveID()), std::vector<std::string>{"inner"}, true);
    }
    static FSPath serverPath() {
        return FSPath(FSEndpoint::sftp(SFTPConnectionID()), std::vector<std::string>{"home"}, true);
    }
};

struct ChordRow {
    const char* name;
    std::function<void(WorkspaceDispatchTest&, WorkspaceStore&)> arrange;
    const char* chord;
    ChordOutcome outcome;
    std::optional<std::string> posted;  // the one message, when one is posted
    bool failure = false;
};

TEST_F(WorkspaceDispatchTest, ChordsRunOrExplainTheirRefusalWithOneMessage) {
    const auto nothing = [](WorkspaceDispatchTest&, WorkspaceStore&) {};
    const ChordRow rows[] = {
        {"bound and enabled", nothing, "down", ChordOutcome::performed, std::nullopt},
        {"unbound", nothing, "F12", ChordOutcome::unbound, std::nullopt},
        {"bound to an unknown command", nothing, "F9", ChordOutcome::unbound, std::nullopt},
        {"move out of an archive",
         [](WorkspaceDispatchTest& t, WorkspaceStore& s) { t.relocate(s.left(), archivePath()); }, "F6",
         ChordOutcome::disabled, "Archive sind schreibgeschützt. F5 kopiert heraus.", true},
        {"copy out of an archive",
         [](WorkspaceDispatchTest& t, WorkspaceStore& s) { t.relocate(s.left(), archivePath()); }, "F5",
         ChordOutcome::performed, std::nullopt},
        {"copy onto a write-protected tab",
         [](WorkspaceDispatchTest&, WorkspaceStore& s) { s.right().toggleWriteProtection(s.right().stack().active().id); },
         "F5", ChordOutcome::disabled, "Schreibgeschützter Tab: Kopieren nicht möglich", true},
        {"move onto a pane still connecting",
         [](WorkspaceDispatchTest&, WorkspaceStore& s) {
             s.right().mutateStack([](PaneStack& st) { st.active().connectionAttempt = ConnectionAttempt{}; });
         },
         "F6", ChordOutcome::disabled, "Nicht verbunden", true},
        {"trash on a server",
         [](WorkspaceDispatchTest& t, WorkspaceStore& s) { t.relocate(s.left(), serverPath()); }, "F8",
         ChordOutcome::disabled, "Ein Server hat keinen Papierkorb. Mit Umschalt+F8 endgültig löschen."},
        {"refused by the command alone", nothing, "cmd+a", ChordOutcome::disabled,
         "Alles markieren ist gerade nicht möglich."},
        {"a command without a handler does nothing, silently", nothing, "F3", ChordOutcome::disabled, std::nullopt},
        {"compare with a failed listing",
         [](WorkspaceDispatchTest&, WorkspaceStore& s) {
             s.right().mutateStack([](PaneStack& st) { st.active().pane.listing = ListingState::failed(ENOENT); });
         },
         "cmd+k", ChordOutcome::disabled, "Beide Seiten müssen einen Ordner zeigen."},
    };
    for (const auto& row : rows) {
        buildDefault();
        store->onCommandWillPerform = [this](const CommandID& id) { willPerform.push_back(id); };
        row.arrange(*this, *store);
        shown.clear();
        auto result = press(row.chord);
        ASSERT_TRUE(result.has_value()) << row.name;
        EXPECT_EQ(*result, row.outcome) << row.name;
        if (row.posted) {
            ASSERT_EQ(shown.size(), 1u) << row.name;
            EXPECT_EQ(shown.front().text, *row.posted) << row.name;
            EXPECT_EQ(shown.front().isFailure, row.failure) << row.name;
        } else {
            EXPECT_TRUE(shown.empty()) << row.name;
        }
    }
    EXPECT_TRUE(std::ranges::find(willPerform, CommandID::toggleQuickView) == willPerform.end());
    // Performed by name it is refused as disabled.
    std::optional<CommandResult> result;
    store->perform(CommandID::toggleQuickView, std::nullopt, [&](CommandResult r) { result = std::move(r); });
    ASSERT_TRUE(pumpUntil([&] { return result.has_value(); }));
    ASSERT_FALSE(result->has_value());
    const auto* refusal = result->error().as<CommandError>();
    ASSERT_NE(refusal, nullptr);
    EXPECT_EQ(refusal->kind, CommandError::Kind::disabled);
}

TEST_F(WorkspaceDispatchTest, TheTypingPreviewRefusesWritesOfThePreviewingSide) {
    store->typingPreviewState = [] { return TypingPreviewState{PaneSide::left, {PaneSide::left}}; };
    EXPECT_EQ(press("F6"), ChordOutcome::disabled);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown.front().text.starts_with("Vorschau beim Tippen: ")) << shown.front().text;
    EXPECT_TRUE(shown.front().isFailure);
    EXPECT_EQ(press("F5"), ChordOutcome::performed);
}

TEST_F(WorkspaceDispatchTest, HooksSurroundEveryRunAndAFailedRunPassesItsError) {
    ASSERT_EQ(press("down"), ChordOutcome::performed);  // from the parent row
    EXPECT_EQ(cursorName(store->left()), "a");
    EXPECT_EQ(willPerform, std::vector<CommandID>{CommandID::cursorDown});
    EXPECT_EQ(performed, std::vector<CommandID>{CommandID::cursorDown});

    auto failed = press("F2");
    ASSERT_FALSE(failed.has_value());
    EXPECT_TRUE(failed.error().is<FailedRun>());
    EXPECT_EQ(willPerform.size(), 2u);
    EXPECT_EQ(performed.size(), 1u);

    // A refusal never reaches the hooks; an unknown command posts nothing and names itself.
    EXPECT_EQ(press("cmd+a"), ChordOutcome::disabled);
    auto unknown = run(CommandID("noSuchCommand"));
    ASSERT_FALSE(unknown.has_value());
    EXPECT_EQ(*unknown.error().as<CommandError>(), CommandError::unknown(CommandID("noSuchCommand")));
    EXPECT_EQ(willPerform.size(), 2u);
    EXPECT_EQ(shown.size(), 1u);

    // From a menu the same refusal posts nothing.
    auto refused = run(CommandID::markAll);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(*refused.error().as<CommandError>(), CommandError::disabled(CommandID::markAll));
    EXPECT_EQ(shown.size(), 1u);
}

TEST_F(WorkspaceDispatchTest, ExplicitTargetsAreThePanesOwnVisibleEntries) {
    touch(dir("left") / ".zorv-part");
    buildDefault();
    store->setShowsHiddenEntries(true);
    ASSERT_TRUE(entry(store->left(), ".zorv-part").has_value());
    const auto a = *entry(store->left(), "a");
    const auto c = *entry(store->left(), "c");
    const auto internal = *entry(store->left(), ".zorv-part");
    const auto foreign = item(999, "elsewhere");

    // Pane order, not the order given.
    ASSERT_TRUE(run(CommandID::copy, std::vector{c, a}).has_value());
    EXPECT_EQ(ranOn.back(), (std::vector<std::string>{"a", "c"}));

    for (const auto& items : {std::vector{foreign}, std::vector{a, internal}, std::vector<FileItem>{}}) {
        auto refused = run(CommandID::copy, items);
        ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(*refused.error().as<CommandError>(), CommandError::disabled(CommandID::copy));
    }
    // A command that takes no explicit target refuses one.
    EXPECT_FALSE(run(CommandID::markAll, std::vector{a}).has_value());

    // Batch rename works on the selection only.
    store->left().setMarked({a.id});
    EXPECT_FALSE(run(CommandID::batchRename, std::vector{c}).has_value());
    ASSERT_TRUE(run(CommandID::batchRename, std::vector{a}).has_value());
    EXPECT_EQ(ranOn.back(), std::vector<std::string>{"a"});
    EXPECT_TRUE(shown.empty());
}

TEST_F(WorkspaceDispatchTest, ASingleTargetTakesTheCursorEvenWhenRefusedLater) {
    store->typingPreviewState = [] { return TypingPreviewState{PaneSide::left, {PaneSide::left}}; };
    EXPECT_FALSE(run(CommandID::move, std::vector{*entry(store->left(), "c")}).has_value());
    EXPECT_EQ(cursorName(store->left()), "c");
    EXPECT_EQ(shown.size(), 1u);
}

TEST_F(WorkspaceDispatchTest, AFailedSourceListingEmptiesTheSelectionAndRefusesTargets) {
    const auto a = *entry(store->left(), "a");
    store->left().mutateStack([](PaneStack& s) { s.active().pane.listing = ListingState::failed(EACCES); });
    EXPECT_FALSE(run(CommandID::copy, std::vector{a}).has_value());
    ASSERT_TRUE(run(CommandID::copy).has_value());
    EXPECT_TRUE(ranOn.back().empty());
}

TEST_F(WorkspaceDispatchTest, EnablementIsAskedWithoutRunningOrPosting) {
    const auto a = *entry(store->left(), "a");
    std::vector<std::pair<std::string, bool>> answers;
    auto ask = [&](std::string name, const CommandID& id, std::optional<std::vector<FileItem>> on) {
        std::optional<bool> answer;
        if (on) {
            store->isEnabled(id, *on, [&](bool b) { answer = b; });
        } else {
            store->isEnabled(id, [&](bool b) { answer = b; });
        }
        ASSERT_TRUE(pumpUntil([&] { return answer.has_value(); }));
        answers.emplace_back(name, *answer);
    };
    ask("copy", CommandID::copy, std::nullopt);
    ask("markAll", CommandID::markAll, std::nullopt);
    ask("unknown", CommandID("noSuchCommand"), std::nullopt);
    ask("without a handler", CommandID::toggleQuickView, std::nullopt);
    ask("copy on a", CommandID::copy, std::vector{a});
    ask("copy on a foreign item", CommandID::copy, std::vector{item(999, "x")});
    store->typingPreviewState = [] { return TypingPreviewState{PaneSide::left, {PaneSide::left}}; };
    ask("move on a while previewing", CommandID::move, std::vector{a});
    store->right().toggleWriteProtection(store->right().stack().active().id);
    ask("copy on a into a protected tab", CommandID::copy, std::vector{a});
    EXPECT_EQ(answers, (std::vector<std::pair<std::string, bool>>{{"copy", true},
                                                                  {"markAll", false},
                                                                  {"unknown", false},
                                                                  {"without a handler", false},
                                                                  {"copy on a", true},
                                                                  {"copy on a foreign item", false},
                                                                  {"move on a while previewing", true},
                                                                  {"copy on a into a protected tab", false}}));
    EXPECT_TRUE(ranOn.empty());
    EXPECT_TRUE(shown.empty());
}

TEST_F(WorkspaceDispatchTest, ACompletionIsDroppedWhenTheStoreIsGone) {
    bool answered = false;
    store->perform(*KeyChord::parse("down"), [&](WorkspaceStore::ChordResult) { answered = true; });
    store.reset();
    while (queue.waitForWork(std::chrono::milliseconds(50))) queue.drain();
    EXPECT_FALSE(answered);
}

}  // namespace ZORVIK_UNITY_ID
