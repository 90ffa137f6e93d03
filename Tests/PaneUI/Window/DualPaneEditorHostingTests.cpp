// The editor in the main window: a real window over a real workspace store with real editor
// stores over temp folders, offscreen; the editor's delays run on a manual clock.

#include "PaneUI/Window/WindowFixture.h"

#include "Commands/Editor/EditorRecoveryStore.h"
#include "Commands/Editor/EditorSaver.h"
#include "Commands/Editor/EditorStore.h"
#include "Commands/Editor/LoadedFile.h"
#include "Commands/Keymap/KeyChord.h"
#include "FileKitCore/Concurrency/MainQueueDelay.h"
#include "PaneUI/Editor/Compare/EditorCompareView.h"
#include "PaneUI/Editor/Compare/EditorConflictCompareView.h"
#include "PaneUI/Editor/EditorHeadView.h"
#include "PaneUI/Editor/EditorPromptHost.h"
#include "PaneUI/Editor/EditorTextView.h"
#include "PaneUI/Editor/EditorView.h"
#include "PaneUI/Support/Screenshots.h"
#include "PaneUI/TabStrip/PaneTabBarView.h"
#include "PaneUI/Widgets/ElidingLabel.h"

#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QToolButton>

#include <gtest/gtest.h>

#include <condition_variable>

#include <filesystem>

namespace zorvik::paneui {
namespace ZORVIK_UNITY_ID {

using namespace zorvik::paneui::testing;
using commands::ConflictDecision;
using commands::EditorStore;
using commands::PaneSide;

commands::LoadedFile loaded(std::vector<std::uint8_t> bytes) {
    const filekitcore::FileOwnership ownership(0, 0, 0644, 1, std::nullopt, std::nullopt,
                                               static_cast<std::int64_t>(bytes.size()), {1, 0}, std::nullopt, std::nullopt);
    return commands::LoadedFile{bytes, commands::FileIdentity::of(ownership, bytes), {}};
}

class EditorHostingTest : public WindowFixture {
protected:
    filekitcore::ManualClock editorClock;
    std::filesystem::path left;
    std::filesystem::path right;

    void SetUp() override {
        left = dir("left");
        right = dir("right");
        write(left / "a.txt", "alpha\n");
        write(left / "b.txt", "beta\n");
        write(left / "c.txt", "gamma\n");
        write(left / "d.txt", "delta\n");
        write(left / "e.txt", "epsilon\n");
        write(left / "bin.dat", std::string("\x00\x01\x02\x03text", 8));
        std::ofstream(left / "big.txt") << "x";
        std::filesystem::resize_file(left / "big.txt", EditorStore::sizeLimit + 1);
        write(left / "long.txt", std::string(1'000'001, 'a') + "\n");
        open(folder("left"), folder("right"));
        store->editorFactory = [this](const std::shared_ptr<commands::SaveLeftovers>& leftovers) {
            return EditorStore::make(leftovers, queue, workers);
        };
        window->setEditorClock(editorClock);
    }
    void TearDown() override {
        // Nothing of the editor may wait on the clock once the test ends.
        if (store->editorSide()) store->performCloseEditor();
        pump();
    }

    EditorStore* editor() { return window->editorStore(); }
    EditorView& view(PaneSide side = PaneSide::right) { return pane(side).buildEditorView(); }
    std::string shownText(PaneSide side = PaneSide::right) { return view(side).textView()->string().toStdString(); }
    // Lets `by` pass on the editor's clock and runs what became due.
    void advance(std::chrono::milliseconds by) {
        editorClock.advance(by);
        ASSERT_TRUE(filekitcore::MainQueueDelay::settle(editorClock, std::chrono::seconds(10)));
        pump();
    }
    // F4 on the left pane's entry: the editor opens on the right and shows it.
    void openOn(const std::string& name) {
        store->setActiveSide(PaneSide::left);
        cursorOn(store->left(), name);
        store->openEditor();
        ASSERT_TRUE(pumpUntil([&] { return pane(PaneSide::right).contentMode() == PaneContentMode::editor; }));
        advance(std::chrono::milliseconds(120));
        ASSERT_TRUE(pumpUntil([&] {
            return editor() && editor()->state().kind == commands::EditorLoadState::Kind::ready &&
                   window->editorHostState().shownLoadID == editor()->loadID();
        }));
    }
    void typeInEditor(const QString& text) {
        view().textView()->setFocus();
        QTest::keyClicks(view().textView(), text);
        pump();
    }
};

// --- Hosting and following ----------------------------------------------------------------------

TEST_F(EditorHostingTest, OpensOppositeTheCursorAndGivesThePaneBackWhenClosed) {
    openOn("a.txt");
    EXPECT_EQ(shownText(), "alpha\n");
    // The open moves the keyboard into the editor's text.
    EXPECT_EQ(store->activeSide(), PaneSide::right);
    EXPECT_TRUE(view().textView()->hasFocus());
    EXPECT_EQ(pane(PaneSide::left).contentMode(), PaneContentMode::listing);
    EXPECT_TRUE(view().isVisible());
    EXPECT_TRUE(view().head()->isVisible());
    EXPECT_FALSE(pane(PaneSide::right).tabBar().isVisible());
    EXPECT_TRUE(saveScreenshot(*window, QStringLiteral("editor-hosted")));

    store->closeEditor(commands::EditorExitWay::closeEditor);
    ASSERT_TRUE(pumpUntil([&] { return pane(PaneSide::right).contentMode() == PaneContentMode::listing; }));
    EXPECT_FALSE(view().isVisible());
    EXPECT_TRUE(pane(PaneSide::right).tabBar().isVisible());
}

TEST_F(EditorHostingTest, FiveCursorMovesWithinTheDelayFollowOnce) {
    openOn("a.txt");
    const auto before = window->editorHostState().followCount;
    // The keyboard is in the list beside the editor: the editor follows its cursor.
    store->setActiveSide(PaneSide::left);
    pump();
    advance(std::chrono::milliseconds(120));
    const auto settled = window->editorHostState().followCount;
    for (const char* name : {"b.txt", "c.txt", "d.txt", "e.txt", "b.txt"}) {
        cursorOn(store->left(), name);
        pump();
        advance(std::chrono::milliseconds(20));
    }
    advance(std::chrono::milliseconds(120));
    ASSERT_TRUE(pumpUntil([&] { return shownText() == "beta\n"; }));
    EXPECT_EQ(window->editorHostState().followCount, settled + 1);
    EXPECT_GE(settled, before);
}

TEST_F(EditorHostingTest, TypingInTheEditorIsNotPulledAwayByTheSourceCursor) {
    openOn("a.txt");
    store->setActiveSide(PaneSide::right);
    pump();
    typeInEditor(QStringLiteral("x"));
    ASSERT_TRUE(editor()->isDirty());
    // A reload of the source listing puts its cursor elsewhere while the user types.
    write(left / "f.txt", "phi\n");
    cursorOn(store->left(), "c.txt");
    pump();
    advance(std::chrono::milliseconds(500));
    EXPECT_EQ(editor()->path()->lastComponent(), "a.txt");
    EXPECT_EQ(shownText(), "xalpha\n");
}

TEST_F(EditorHostingTest, MovingTheEditorBlanksTheOldViewAndAttachesTheNewOne) {
    openOn("a.txt");
    EditorView& first = view(PaneSide::right);
    // Moving the editor: the old view stops reporting and is blanked; the new one is attached.
    store->setEditorSide(PaneSide::left);
    ASSERT_TRUE(pumpUntil([&] { return pane(PaneSide::left).contentMode() == PaneContentMode::editor; }));
    EXPECT_FALSE(first.onEdit);
    EXPECT_FALSE(first.showsText());
    EXPECT_TRUE(view(PaneSide::left).onEdit);
    ASSERT_TRUE(pumpUntil([&] { return shownText(PaneSide::left) == "alpha\n"; }));
    EXPECT_EQ(pane(PaneSide::right).contentMode(), PaneContentMode::listing);
}

// --- Load states --------------------------------------------------------------------------------

TEST_F(EditorHostingTest, RefusedFilesShowTheirReason) {
    struct Case {
        const char* name;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"bin.dat", "Das ist eine Binärdatei. Der Editor öffnet nur Text."},
        {"big.txt", "Diese Datei ist zu groß für den Editor (über 20 MB)."},
        {"long.txt", "Eine Zeile dieser Datei ist zu lang für den Editor (über 1 Mio. Zeichen). F3 zeigt sie in der "
                     "Vorschau, Strg+Alt+E öffnet sie extern."},
    };
    openOn("a.txt");
    store->setActiveSide(PaneSide::left);
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        cursorOn(store->left(), each.name);
        pump();
        advance(std::chrono::milliseconds(120));
        ASSERT_TRUE(pumpUntil([&] { return view().stateLabel()->text().toStdString() == each.reason; }))
            << view().stateLabel()->text().toStdString();
        EXPECT_FALSE(view().showsText());
        EXPECT_TRUE(view().retryButton()->isHidden());
    }
}

TEST(EditorHostingTexts, RefusalMessagesNameTheChordOfEditingElsewhere) {
    using R = commands::EditorLoadRefusal;
    commands::Keymap keymap = commands::Keymap::builtInPreset();
    const std::string server = DualPaneViewController::refusalMessage(R::lineTooLong(5), false, keymap);
    EXPECT_EQ(server, "Eine Zeile dieser Datei ist zu lang für den Editor (über 1 Mio. Zeichen). F3 zeigt sie in der Vorschau.");
    EXPECT_EQ(DualPaneViewController::refusalMessage(R::unresponsive(), false, keymap), "Server antwortet nicht");
    EXPECT_EQ(DualPaneViewController::refusalMessage(R::invalidEncoding(), true, keymap),
              "Diese Kodierung kann der Editor nicht bearbeiten.");
    EXPECT_EQ(DualPaneViewController::refusalMessage(R::tooLarge(1), false, keymap),
              "Diese Datei ist zu groß für den Editor (über 20 MB).");
    // Rebound, the text names the new chord; unbound, the clause goes.
    std::erase_if(keymap.bindings, [](const auto& b) { return b.second == commands::CommandID::editExternally; });
    EXPECT_EQ(DualPaneViewController::refusalMessage(R::lineTooLong(5), true, keymap), server);
    keymap.bindings[*commands::KeyChord::parse("cmd+shift+F4")] = commands::CommandID::editExternally;
    EXPECT_EQ(DualPaneViewController::refusalMessage(R::lineTooLong(5), true, keymap),
              "Eine Zeile dieser Datei ist zu lang für den Editor (über 1 Mio. Zeichen). F3 zeigt sie in der Vorschau, "
              "Strg+Umschalt+F4 öffnet sie extern.");
}

TEST_F(EditorHostingTest, ASlowLoadShowsTheLoadingStateAfterThreeTenthsOfASecond) {
    openOn("a.txt");
    store->setActiveSide(PaneSide::left);
    // Every worker is busy: the next read waits until they are free. The gate outlives the test
    // body and opens at its end, also when an assertion ends it early.
    struct Gate {
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
        std::atomic<int> blocked = 0;
        void release() {
            {
                std::lock_guard lock(mutex);
                open = true;
            }
            opened.notify_all();
        }
    };
    const auto gate = std::make_shared<Gate>();
    const std::unique_ptr<Gate, void (*)(Gate*)> opensAtTheEnd(gate.get(), [](Gate* g) { g->release(); });
    for (int i = 0; i < 4; ++i) {
        workers.submit([gate] {
            ++gate->blocked;
            std::unique_lock lock(gate->mutex);
            gate->opened.wait(lock, [&] { return gate->open; });
        });
    }
    ASSERT_TRUE(pumpUntil([&] { return gate->blocked == 4; }));
    cursorOn(store->left(), "b.txt");
    // The follow is due 120 ms after the cursor move is seen.
    ASSERT_TRUE(pumpUntil([&] { return window->editorHostState().task.isPending(); }));
    advance(std::chrono::milliseconds(120));
    ASSERT_TRUE(pumpUntil([&] { return editor()->state().kind == commands::EditorLoadState::Kind::loading; }));
    ASSERT_TRUE(pumpUntil([&] { return window->editorHostState().hintTask.isPending(); }));
    advance(std::chrono::milliseconds(290));
    EXPECT_FALSE(window->editorHostState().showsLoading);
    advance(std::chrono::milliseconds(10));
    EXPECT_TRUE(window->editorHostState().showsLoading);
    EXPECT_EQ(view().stateLabel()->text(), QStringLiteral("lädt …"));
    gate->release();
    ASSERT_TRUE(pumpUntil([&] { return shownText() == "beta\n" && view().showsText(); }));
    EXPECT_FALSE(window->editorHostState().showsLoading);
}

// --- Crash copies -------------------------------------------------------------------------------

TEST_F(EditorHostingTest, ABurstOfEditsWritesOneCrashCopyAfterTheDelay) {
    const auto folderPath = temp.path() / "recovery";
    commands::EditorRecoveryStore recovery(folderPath);
    window->setEditorRecovery(std::make_shared<const commands::EditorRecoveryStore>(recovery));
    openOn("a.txt");
    store->setActiveSide(PaneSide::right);
    pump();
    const auto pending = [&] {
        std::vector<commands::EditorRecoverySnapshot> out;
        for (const auto& copy : recovery.pending().value_or(std::vector<commands::PendingRecovery>{}))
            if (auto loaded = recovery.load(copy)) out.push_back(std::move(*loaded));
        return out;
    };
    typeInEditor(QStringLiteral("ab"));
    advance(std::chrono::milliseconds(60));
    typeInEditor(QStringLiteral("c"));
    advance(std::chrono::milliseconds(100));
    EXPECT_TRUE(pending().empty());
    advance(std::chrono::milliseconds(20));
    ASSERT_TRUE(pumpUntil([&] { return pending().size() == 1; }));
    EXPECT_EQ(pending().front().text, "abcalpha\n");
}

TEST_F(EditorHostingTest, WithoutARecoveryStoreEditsWriteNothing) {
    openOn("a.txt");
    typeInEditor(QStringLiteral("x"));
    advance(std::chrono::milliseconds(200));
    EXPECT_FALSE(window->editorHostState().recoveryTask.isPending());
    EXPECT_FALSE(std::filesystem::exists(temp.path() / "recovery"));
}

// --- Full width ---------------------------------------------------------------------------------

TEST_F(EditorHostingTest, FullWidthCollapsesTheOtherPaneAndRestoresTheDivider) {
    openOn("a.txt");
    store->setActiveSide(PaneSide::right);
    window->paneSplit().setSizes({400, 684});
    pump();
    const int before = window->paneSplit().sizes().value(0);
    store->setEditorFullWidth(true);
    pump();
    ASSERT_TRUE(pane(PaneSide::left).view()->isHidden());
    EXPECT_TRUE(saveScreenshot(*window, QStringLiteral("editor-full-width")));
    // Something gives the other pane back behind the editor's back: the next pass collapses it.
    pane(PaneSide::left).view()->show();
    store->setEditorOpenRequest(store->editorOpenRequest() + 1);
    ASSERT_TRUE(pumpUntil([&] { return pane(PaneSide::left).view()->isHidden(); }));
    // Moved to the other side, the kept pane changes; off restores the first saved position.
    store->setEditorSide(PaneSide::left);
    store->setActiveSide(PaneSide::left);
    ASSERT_TRUE(pumpUntil([&] { return pane(PaneSide::right).view()->isHidden(); }));
    EXPECT_FALSE(pane(PaneSide::left).view()->isHidden());
    store->setEditorFullWidth(false);
    ASSERT_TRUE(pumpUntil([&] { return !pane(PaneSide::right).view()->isHidden(); }));
    EXPECT_EQ(window->paneSplit().sizes().value(0), before);
    // Closing while full width gives the other pane back too.
    store->setEditorFullWidth(true);
    ASSERT_TRUE(pumpUntil([&] { return pane(PaneSide::right).view()->isHidden(); }));
    store->performCloseEditor();
    ASSERT_TRUE(pumpUntil([&] { return !pane(PaneSide::right).view()->isHidden(); }));
    EXPECT_EQ(window->paneSplit().sizes().value(0), before);
    EXPECT_FALSE(window->savedDividerPosition().has_value());
}

// --- Conflicts ----------------------------------------------------------------------------------

TEST(EditorHostingTexts, MergeOffers) {
    const commands::LoadedFile text = loaded({'h', 'i', '\n'});
    const commands::LoadedFile bom = loaded({0xEF, 0xBB, 0xBF, 'h', 'i', '\n'});
    const commands::LoadedFile binary = loaded({0x00, 0x01, 0x02, 0xFF});
    commands::EditorTextFormat utf8;
    utf8.encoding = commands::EditorEncoding::utf8;
    using Offer = EditorConflictRequest::MergeOffer;
    EXPECT_EQ(DualPaneViewController::mergeOffer(nullptr, &utf8), std::nullopt);
    EXPECT_EQ(DualPaneViewController::mergeOffer(&text, nullptr), std::nullopt);
    EXPECT_EQ(DualPaneViewController::mergeOffer(&text, &utf8), (Offer{true, {}}));
    EXPECT_EQ(DualPaneViewController::mergeOffer(&binary, &utf8),
              (Offer{false, "Geht nicht: Die Datei auf der Platte lässt sich nicht als Text lesen."}));
    EXPECT_EQ(DualPaneViewController::mergeOffer(&bom, &utf8),
              (Offer{false, "Geht nicht: Kodierung oder BOM der beiden Fassungen sind verschieden."}));
}

class EditorConflictTest : public EditorHostingTest {
protected:
    std::optional<ConflictDecision> decision;
    EditorConflictCompareView* conflict() {
        return dynamic_cast<EditorConflictCompareView*>(pane(PaneSide::right).builtConflictView());
    }
    // A decision button, a take button or a step button of the shown comparison.
    template <class Button = QPushButton>
    Button* button(const char* name) {
        return conflict()->findChild<Button*>(QString::fromLatin1(name));
    }
    QString label(const char* name) { return conflict()->findChild<ElidingLabel*>(QString::fromLatin1(name))->text(); }
    QString column(const char* name) { return conflict()->findChild<EditorTextView*>(QString::fromLatin1(name))->string(); }
    // The user saves from the editor: its side has the keyboard.
    void present() {
        store->setActiveSide(PaneSide::right);
        pump();
        commands::EditorTextFormat format;
        window->presentEditorCompare("mine\n", loaded({'n', 'e', 'w', '\n'}), format, [this](ConflictDecision d) { decision = d; });
        pump();
    }
};

TEST_F(EditorConflictTest, APresentedConflictFillsTheWindowUntilDecidedAndStopsUndo) {
    openOn("a.txt");
    present();
    ASSERT_NE(conflict(), nullptr);
    EXPECT_TRUE(conflict()->isVisible());
    EXPECT_FALSE(view().isVisible());
    EXPECT_TRUE(pumpUntil([&] { return pane(PaneSide::left).view()->isHidden(); }));
    EXPECT_FALSE(window->undoItemState().enabled);
    EXPECT_EQ(label("editor.compare.summary"), QStringLiteral("Die Datei hat sich seit dem Öffnen geändert."));

    button("editor.compare.saveMine")->click();
    ASSERT_TRUE(decision.has_value());
    EXPECT_EQ(decision->kind, ConflictDecision::Kind::saveMine);
    EXPECT_FALSE(conflict()->isVisible());
    EXPECT_TRUE(view().isVisible());
    ASSERT_TRUE(pumpUntil([&] { return !pane(PaneSide::left).view()->isHidden(); }));
    EXPECT_FALSE(store->editorIsFullWidth());
}

TEST_F(EditorConflictTest, StartedInFullWidthTheLayoutStaysFullWidth) {
    openOn("a.txt");
    store->setEditorFullWidth(true);
    pump();
    present();
    button("editor.compare.cancel")->click();
    pump();
    EXPECT_TRUE(store->editorIsFullWidth());
    EXPECT_TRUE(pane(PaneSide::left).view()->isHidden());
}

TEST_F(EditorConflictTest, ClosingOrMovingTheEditorCancelsTheConflict) {
    for (const bool close : {true, false}) {
        SCOPED_TRACE(close ? "close" : "move");
        openOn("a.txt");
        decision.reset();
        present();
        if (close) {
            store->performCloseEditor();
        } else {
            store->setEditorSide(PaneSide::left);
        }
        ASSERT_TRUE(pumpUntil([&] { return decision.has_value(); }));
        EXPECT_EQ(decision->kind, ConflictDecision::Kind::cancel);
        EXPECT_FALSE(window->isPresentingEditorCompare());
        if (!close) store->performCloseEditor();
        pump();
    }
}

TEST_F(EditorConflictTest, ASecondConflictCancelsTheFirst) {
    openOn("a.txt");
    present();
    std::optional<ConflictDecision> second;
    window->presentEditorCompare("mine\n", std::nullopt, std::nullopt, [&](ConflictDecision d) { second = d; });
    ASSERT_TRUE(decision.has_value());
    EXPECT_EQ(decision->kind, ConflictDecision::Kind::cancel);
    // The file is gone: taking the other version is not offered, nor a merge.
    EXPECT_FALSE(button("editor.compare.takeTheirs")->isEnabled());
    EXPECT_EQ(button("editor.compare.merge"), nullptr);
    EXPECT_EQ(label("editor.compare.summary"), QStringLiteral("Die Datei gibt es nicht mehr."));
    EXPECT_EQ(label("editor.compare.rightDetail"), QStringLiteral("gibt es nicht mehr"));
    button("editor.compare.takeTheirs")->click();
    EXPECT_FALSE(second.has_value());
    conflict()->cancel();
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->kind, ConflictDecision::Kind::cancel);
}

// A real conflict: the editor's text against a file changed behind its back, found by Ctrl+S.
class EditorSaveConflictTest : public EditorConflictTest {
protected:
    static constexpr const char* base = "one\ntwo\nthree\n";
    static constexpr const char* mine = "mone\ntwo\nthree\n";
    static constexpr const char* theirs = "one\ntwo\nTHREE\n";

    void conflictOnSave() {
        write(left / "a.txt", base);
        openOn("a.txt");
        typeInEditor(QStringLiteral("m"));
        ASSERT_EQ(shownText(), mine);
        write(left / "a.txt", theirs);
        press(Qt::Key_S, Qt::ControlModifier);
        ASSERT_TRUE(pumpUntil([&] { return conflict() && conflict()->isVisible() && !conflict()->compare().isComputing(); }));
        ASSERT_TRUE(conflict()->compare().hasFocus());
        // The editor's pane fills the window while the comparison shows.
        ASSERT_TRUE(pumpUntil([&] { return pane(PaneSide::left).view()->isHidden(); }));
        pump();
    }
    // The comparison is gone, the editor shows `text` with the keyboard in it.
    void backInTheEditor(const std::string& text, bool dirty) {
        ASSERT_TRUE(pumpUntil([&] { return !window->isPresentingEditorCompare() && view().isVisible(); }));
        EXPECT_FALSE(conflict()->isVisible());
        EXPECT_EQ(shownText(), text);
        EXPECT_TRUE(view().textView()->hasFocus());
        // A save marks the text saved once it is written.
        EXPECT_TRUE(pumpUntil([&] { return view().isDirty() == dirty; }));
    }
};

TEST_F(EditorSaveConflictTest, TheCompareShowsBothVersionsWithTheirDifferences) {
    conflictOnSave();
    EXPECT_EQ(label("editor.compare.leftTitle"), QStringLiteral("Ihre Fassung"));
    EXPECT_EQ(label("editor.compare.leftDetail"), QStringLiteral("ungesichert"));
    EXPECT_EQ(label("editor.compare.rightTitle"), QStringLiteral("Auf der Platte"));
    EXPECT_FALSE(label("editor.compare.rightDetail").isEmpty());
    EXPECT_EQ(column("editor.compare.left"), QString::fromLatin1(mine));
    EXPECT_EQ(column("editor.compare.right"), QString::fromLatin1(theirs));
    EXPECT_EQ(conflict()->compare().differenceCount(), 2u);
    ASSERT_NE(button("editor.compare.merge"), nullptr);
    EXPECT_TRUE(button("editor.compare.merge")->isEnabled());
    EXPECT_TRUE(saveScreenshot(*window, QStringLiteral("editor-conflict-compare")));
    press(Qt::Key_Escape);
    backInTheEditor(mine, true);
}

TEST_F(EditorSaveConflictTest, EachDecisionDoesWhatItSays) {
    const std::filesystem::path copy = left / EditorSaver::copyName(folder("left").appending("a.txt"), 1);
    struct Case {
        const char* name;
        std::function<void()> decide;
        std::string file;    // a.txt afterwards
        std::string editor;  // the editor's text afterwards
        bool dirty;
        bool copied;
    };
    const std::vector<Case> cases = {
        {"Escape cancels", [this] { press(Qt::Key_Escape); }, theirs, mine, true, false},
        {"Return cancels", [this] { press(Qt::Key_Return); }, theirs, mine, true, false},
        {"Ctrl+Return saves mine", [this] { press(Qt::Key_Return, Qt::ControlModifier); }, mine, mine, false,
         false},
        {"Meine sichern", [this] { button("editor.compare.saveMine")->click(); }, mine, mine, false, false},
        // Without a sheet the copy goes where it is suggested; the file itself stays.
        {"Meine als Kopie sichern", [this] { button("editor.compare.saveCopy")->click(); }, theirs, mine, true,
         true},
        // Without a sheet nothing confirms taking the other version: nothing changes.
        {"Die andere übernehmen", [this] { button("editor.compare.takeTheirs")->click(); }, theirs, mine, true,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(copy);
        conflictOnSave();
        c.decide();
        backInTheEditor(c.editor, c.dirty);
        EXPECT_TRUE(pumpUntil([&] { return read(left / "a.txt") == c.file && onDisk(copy) == c.copied; }))
            << read(left / "a.txt");
        if (c.copied) {
            EXPECT_EQ(read(copy), mine);
        }
        store->performCloseEditor();
        pump();
    }
}

TEST_F(EditorSaveConflictTest, TheMergeGoesIntoTheEditorUnsavedAndSavesWithoutAnotherConflict) {
    // The merge keys and their hints are the window's key map's, not the built-in one's.
    commands::Keymap keymap = store->keymap();
    std::erase_if(keymap.bindings, [](const auto& binding) {
        return binding.second == commands::CommandID::nextDifference ||
               binding.second == commands::CommandID::setDirectionToLeft;
    });
    keymap.bindings[*commands::KeyChord::parse("cmd+j")] = commands::CommandID::nextDifference;
    keymap.bindings[*commands::KeyChord::parse("cmd+k")] = commands::CommandID::setDirectionToLeft;
    store->setKeymap(keymap);
    conflictOnSave();
    button("editor.compare.merge")->click();
    ASSERT_TRUE(conflict()->compare().isMerging());
    EXPECT_EQ(conflict()->compare().currentDifference(), 0u);
    EXPECT_EQ(button("editor.compare.merge"), nullptr);
    ASSERT_NE(button("editor.compare.mergeApply"), nullptr);
    EXPECT_TRUE(label("editor.compare.summary").contains(QStringLiteral("Strg+K rechts, Strg+J nächster Unterschied")))
        << label("editor.compare.summary").toStdString();
    // The first difference keeps the user's line, the second takes the one on disk.
    press(Qt::Key_J, Qt::ControlModifier);
    EXPECT_EQ(conflict()->compare().currentDifference(), 1u);
    press(Qt::Key_K, Qt::ControlModifier);
    EXPECT_EQ(label("editor.compare.counter"), QStringLiteral("1 von 2 gewählt"));
    pump();
    EXPECT_TRUE(saveScreenshot(*window, QStringLiteral("editor-conflict-merge")));
    press(Qt::Key_Return, Qt::ControlModifier);
    const std::string merged = "mone\ntwo\nTHREE\n";
    backInTheEditor(merged, true);
    EXPECT_EQ(read(left / "a.txt"), theirs);
    // The version on disk is the editor's base now: saving writes the merge at once.
    press(Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(pumpUntil([&] { return read(left / "a.txt") == merged && !view().isDirty(); })) << read(left / "a.txt");
    EXPECT_FALSE(window->isPresentingEditorCompare());
    // Undo goes back over the switch to the version on disk, then over the merged text.
    window->undo();
    window->undo();
    EXPECT_EQ(shownText(), mine);
}

// --- Prompt host --------------------------------------------------------------------------------

TEST_F(EditorHostingTest, WithoutASheetPrompterEveryQuestionTakesItsSafeAnswer) {
    openOn("a.txt");
    auto prompter = editor()->prompter.lock();
    ASSERT_NE(prompter, nullptr);
    shown.clear();

    std::optional<commands::DirtyChoice> dirty;
    prompter->askUnsaved("a.txt", [&](commands::DirtyChoice c) { dirty = c; });
    EXPECT_EQ(dirty, commands::DirtyChoice::cancel);
    std::optional<bool> take;
    prompter->confirmTakeTheirs("a.txt", [&](bool b) { take = b; });
    EXPECT_EQ(take, false);
    std::optional<commands::SaveRefusalAction> action;
    commands::SaveRefusal refusal;
    refusal.kind = commands::SaveRefusal::Kind::notWritable;
    prompter->report(refusal, "a.txt", [&](commands::SaveRefusalAction a) { action = a; });
    EXPECT_EQ(action, commands::SaveRefusalAction::none);
    std::optional<std::optional<filekitcore::FSPath>> place;
    const auto suggested = folder("right").appending("a.txt");
    prompter->chooseCopyDestination(suggested, [&](std::optional<filekitcore::FSPath> p) { place = p; });
    ASSERT_TRUE(place.has_value());
    EXPECT_EQ(*place, suggested);
    pump();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].text, "Die andere Fassung lässt sich noch nicht übernehmen.");
    EXPECT_TRUE(shown[0].isFailure);
    EXPECT_EQ(shown[0].duration, commands::TransientStatus::defaultDuration);
    EXPECT_EQ(shown[1].text,
              *EditorStore::message(commands::SaveOutcome::refused(refusal), "a.txt", true));

    // Closed window: the conflict is cancelled at once and nothing is posted.
    shown.clear();
    window.reset();
    pump();
    std::optional<ConflictDecision> conflict;
    prompter->showConflict("mine", nullptr, commands::EditorTextFormat{}, [&](ConflictDecision d) { conflict = d; });
    ASSERT_TRUE(conflict.has_value());
    EXPECT_EQ(conflict->kind, ConflictDecision::Kind::cancel);
    prompter->confirmTakeTheirs("a.txt", [&](bool b) { take = b; });
    prompter->cancelOpenComparison();
    pump();
    EXPECT_TRUE(shown.empty());
}

// --- Server reconnection -------------------------------------------------------------------------

TEST_F(EditorHostingTest, AReconnectWithoutASourceTabOnTheServerSavesNothing) {
    openOn("a.txt");
    shown.clear();
    std::optional<bool> reply;
    window->reconnectEditorServer(filekitcore::FSEndpoint::sftp(filekitcore::SFTPConnectionID{filekitcore::Uuid::random()}),
                                  [&](bool ok) { reply = ok; });
    ASSERT_EQ(reply, false);
    pump();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text,
              "Kein Tab der anderen Seite steht auf dem Server. Es wurde nicht neu verbunden und nichts gesichert.");
    EXPECT_TRUE(shown[0].isFailure);
}

// --- Keys ---------------------------------------------------------------------------------------

TEST_F(EditorHostingTest, EscapeClosesAndBoundChordsRunAsCommands) {
    openOn("a.txt");
    store->setActiveSide(PaneSide::right);
    pump();
    typeInEditor(QStringLiteral("z"));
    // Ctrl+S is bound: the text does not take it, the save runs.
    press(Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(pumpUntil([&] { return read(left / "a.txt") == "zalpha\n"; }));
    ASSERT_TRUE(pumpUntil([&] { return !view().isDirty(); }));
    EXPECT_EQ(shownText(), "zalpha\n");
    // Ctrl+Z undoes in the editor's own history, not a file operation.
    window->undo();
    EXPECT_EQ(shownText(), "alpha\n");
    press(Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(pumpUntil([&] { return read(left / "a.txt") == "alpha\n" && !view().isDirty(); }));
    view().textView()->setFocus();
    press(Qt::Key_Escape);
    ASSERT_TRUE(pumpUntil([&] { return !store->editorSide().has_value(); }));
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::paneui
