// Ctrl-clicked text in the terminal of the real window: web addresses through the opener (web and
// mail only), folders and files into the other pane or the active one, Ctrl+Alt into the editor
// with a pending caret, the not-found status and the server tab's hint.

#include "PaneUI/TerminalCoupling/TerminalShellWindowFixture.h"

#include "Commands/Editor/EditorStore.h"
#include "Commands/Pane/PaneStore.h"
#include "FileKitCore/Concurrency/MainQueueDelay.h"
#include "PaneUI/Editor/EditorHeadView.h"
#include "PaneUI/Editor/EditorTextView.h"
#include "PaneUI/Editor/EditorView.h"
#include "PaneUI/TerminalCoupling/TerminalWindowHost.h"
#include "PaneUI/Window/EditorHostState.h"
#include "Terminal/Links/TerminalLinkTarget.h"

#include <gtest/gtest.h>

namespace zorvik::paneui {
namespace ZORVIK_UNITY_ID {

using namespace zorvik::paneui::testing;
using commands::PaneSide;
using filekitcore::FSPath;
using zorvik::testsupport::FakeEditor;

class TerminalLinksTest : public TerminalShellWindowFixture {
protected:
    std::vector<std::string> opened;
    std::vector<commands::TransientStatus> posted;
    filekitcore::Subscription statusObservation;
    std::vector<std::shared_ptr<FakeEditor>> editors;

    void openLinksWindow() {
        dir("left/sub");
        write(temp.path() / "left" / "main.c", lines(20));
        write(temp.path() / "right" / "r.txt", "r");
        openWindow("/usr/bin/zsh");
        store->editorFactory = [this](const auto&) {
            editors.push_back(std::make_shared<FakeEditor>());
            return editors.back();
        };
        drawer().webLinkOpener = [this](const std::string& url) { opened.push_back(url); };
        statusObservation = store->observe([this](commands::WorkspaceStore::Change change) {
            if (change == commands::WorkspaceStore::Change::transientStatus && store->transientStatus())
                posted.push_back(*store->transientStatus());
        });
        showWithActiveHooks();
    }
    static std::string lines(int count) {
        std::string text;
        for (int i = 1; i <= count; ++i) text += "line number " + std::to_string(i) + "\n";
        return text;
    }
    void click(const std::string& text, TerminalLinkIntent intent = TerminalLinkIntent::otherSide,
               std::optional<TerminalTabID> serverTab = std::nullopt) {
        drawer().handleTerminalLink(TerminalLinkClick{text, intent, std::nullopt}, serverTab);
    }
    std::string lastStatus() const { return posted.empty() ? std::string() : posted.back().text; }
    EditorHostState& editorHost() { return static_cast<TerminalWindowHost&>(*window).editorHost(); }
    std::optional<std::string> cursorName(PaneSide side) {
        const auto item = store->pane(side)->pane().cursorItem();
        return item ? std::optional(item->name) : std::nullopt;
    }
};

TEST_F(TerminalLinksTest, OnlyWebAndMailAddressesReachTheOpener) {
    openLinksWindow();
    const TerminalTabID server = TerminalTabID::server(filekitcore::SFTPConnectionID());
    click("https://example.org/a?b=1");
    click("mailto:someone@example.org");
    click("http://example.org/", TerminalLinkIntent::otherSide, server);
    EXPECT_EQ(opened, (std::vector<std::string>{"https://example.org/a?b=1", "mailto:someone@example.org",
                                                "http://example.org/"}));
    for (const char* refused : {"ssh://host/x", "smb://share/y", "zorvik-custom://do-it", "tel:+4912345", "SSH://host"}) {
        // The same message twice in a row would be no change.
        store->post(commands::TransientStatus{"-"});
        click(refused);
        ASSERT_TRUE(store->transientStatus());
        EXPECT_EQ(store->transientStatus()->text, "Link nicht ge\u00F6ffnet: nur Web- und Mail-Adressen.") << refused;
        EXPECT_TRUE(store->transientStatus()->isFailure);
    }
    EXPECT_EQ(opened.size(), 3u);

    // A file address of another host and an overlong text open nothing anywhere.
    click("file://other/etc");
    click("/" + std::string(4000, 'x'));
    pump();
    EXPECT_EQ(opened.size(), 3u);
    EXPECT_EQ(store->left().pane().location.path, folder("left"));
    EXPECT_EQ(store->right().pane().location.path, folder("right"));
}

TEST_F(TerminalLinksTest, FoldersAndFilesOpenInTheOtherPaneUnlessItCannotTakeThem) {
    openLinksWindow();
    const FSPath sub = folder("left/sub");
    click(sub.posix());
    ASSERT_TRUE(pumpUntil([&] { return store->right().pane().location.path == sub; }));
    EXPECT_EQ(store->left().pane().location.path, folder("left"));

    // A file whose folder the other pane shows: only the cursor moves.
    store->right().navigate(folder("right"));
    ASSERT_TRUE(pumpUntil([&] { return store->right().pane().location.path == folder("right") &&
                                       !store->right().pane().entries.empty(); }));
    const auto listings = store->right().pane().listingEventID;
    click(folder("right").posix() + "/r.txt");
    ASSERT_TRUE(pumpUntil([&] { return cursorName(PaneSide::right) == "r.txt"; }));
    EXPECT_EQ(store->right().pane().location.path, folder("right"));
    EXPECT_EQ(store->right().pane().listingEventID, listings);

    // A file elsewhere: its folder opens with the cursor on it.
    click(folder("left").posix() + "/main.c:3");
    ASSERT_TRUE(pumpUntil([&] { return store->right().pane().location.path == folder("left") &&
                                       cursorName(PaneSide::right) == "main.c"; }));

    // A locked other tab or the quick view there: the active pane navigates instead.
    store->right().toggleActiveTabLock();
    click(sub.posix());
    ASSERT_TRUE(pumpUntil([&] { return store->left().pane().location.path == sub; }));
    store->right().toggleActiveTabLock();
    store->left().navigate(folder("left"));
    ASSERT_TRUE(pumpUntil([&] { return store->left().pane().location.path == folder("left"); }));
    store->toggleQuickView();
    ASSERT_EQ(store->quickViewSide(), PaneSide::right);
    click(folder("right").posix());
    ASSERT_TRUE(pumpUntil([&] { return store->left().pane().location.path == folder("right"); }));
}

TEST_F(TerminalLinksTest, TheFirstCandidateThatExistsOpensElseNotFound) {
    openLinksWindow();
    // The first candidate is missing: the second opens with its own line and column.
    drawer().openTerminalPath({{folder("left").posix() + "/gone.c", 1, 1}, {folder("left").posix() + "/main.c", 7, 2}},
                              "gone.c", TerminalLinkIntent::editor);
    ASSERT_TRUE(pumpUntil([&] { return editorHost().pendingCaret.has_value(); }));
    EXPECT_EQ(editorHost().pendingCaret->line, 7);
    EXPECT_EQ(editorHost().pendingCaret->column, 2);

    posted.clear();
    click("/nowhere/at/all.txt:4");
    ASSERT_TRUE(pumpUntil([&] { return !posted.empty(); }));
    EXPECT_EQ(lastStatus(), "nicht gefunden: /nowhere/at/all.txt");
    EXPECT_TRUE(posted.back().isFailure);
    EXPECT_EQ(posted.back().duration, commands::TransientStatus::defaultDuration);
}

TEST_F(TerminalLinksTest, ServerTabsShowTheirHintOncePerTab) {
    openLinksWindow();
    const TerminalTabID one = TerminalTabID::server(filekitcore::SFTPConnectionID());
    const TerminalTabID two = TerminalTabID::server(filekitcore::SFTPConnectionID());
    state().serverTabs.emplace_back(one, "one");
    state().serverTabs.emplace_back(two, "two");
    const std::string hint = "Strg-Klick \u00F6ffnet in dieser Lasche nur Web-Links.";
    click("/etc/hosts", TerminalLinkIntent::otherSide, one);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted.back().text, hint);
    EXPECT_FALSE(posted.back().isFailure);
    store->post(commands::TransientStatus{"-"});
    click("/etc/hosts", TerminalLinkIntent::otherSide, one);
    EXPECT_EQ(store->transientStatus()->text, "-");
    click("/etc", TerminalLinkIntent::editor, two);
    EXPECT_EQ(store->transientStatus()->text, hint);
    pump();
    EXPECT_EQ(store->right().pane().location.path, folder("right"));
    state().serverTabs.clear();
}

// Ctrl+Alt-click on "main.c:12:5" printed by the real shell: the cursor goes onto the file, the
// editor opens on the other side and the caret waits for its text; the real editor hosting places
// it, scrolled into view, once the text shows, and at once when the text is already shown.
TEST_F(TerminalLinksTest, CtrlAltClickOpensTheEditorAndPlacesTheCaretOnceTheTextShows) {
    openLinksWindow();
    // Long enough that line 12 lies off screen once the editor scrolled to the end.
    write(temp.path() / "left" / "main.c", lines(400));
    store->editorFactory = [this](const std::shared_ptr<commands::SaveLeftovers>& leftovers) {
        return commands::EditorStore::make(leftovers, queue, workers);
    };
    window->setEditorClock(clock);
    typeLine("cd sub && printf '%s\\n' main.c:12:5 && cd ..");
    int row = -1;
    ASSERT_TRUE(pumpUntil([&] {
        for (int r = 0; r < host().engine().rows(); ++r)
            if (host().engine().rowText(r).starts_with("main.c:12:5")) row = r;
        return row >= 0;
    })) << screenText(host());
    ASSERT_TRUE(awaitIdlePrompt()) << screenText(host());
    // The printing command ran in sub/, where no main.c is: the shell's folder has it.
    const QSize cell = host().cellSize();
    QTest::mouseClick(&host(), Qt::LeftButton, Qt::ControlModifier | Qt::AltModifier,
                      QPoint(cell.width() * 2 + cell.width() / 2, cell.height() * row + cell.height() / 2));
    const FSPath mainC = folder("left").appending("main.c");
    ASSERT_TRUE(pumpUntil([&] { return store->editorSide().has_value(); })) << lastStatus();
    EXPECT_EQ(cursorName(PaneSide::left), "main.c");
    EXPECT_EQ(store->editorSide(), PaneSide::right);
    const auto request = store->editorOpenRequest();

    auto* editor = window->editorStore();
    ASSERT_NE(editor, nullptr);
    EditorView& view = pane(PaneSide::right).buildEditorView();
    EditorTextView& text = *view.textView();
    // Whether line 12 is among the lines on screen and the caret's row lies wholly inside.
    const auto caretInView = [&] {
        bool shown = false;
        for (const auto& line : text.visibleLines()) shown = shown || line.number == 12;
        return shown && text.viewport()->rect().contains(text.caretRect());
    };
    // The editor's delays run on the manual clock: each round lets some of them pass.
    const auto pumpEditorUntil = [&](const std::function<bool()>& done) {
        return pumpUntil([&] {
            clock.advance(std::chrono::milliseconds(50));
            filekitcore::MainQueueDelay::settle(clock, std::chrono::seconds(10));
            return done();
        });
    };
    ASSERT_TRUE(pumpEditorUntil([&] { return editor->loadID() > 0 && editorHost().shownLoadID == editor->loadID(); }));
    EXPECT_EQ(text.string().toStdString(), lines(400));
    EXPECT_FALSE(editorHost().pendingCaret.has_value());
    EXPECT_EQ(text.cursorPosition(), (std::pair<std::int64_t, std::int64_t>{12, 5}));
    EXPECT_TRUE(caretInView());

    // The same link while the file's text is shown: the caret moves at once, back into view.
    text.placeCaret(400);
    pump();
    ASSERT_EQ(text.cursorPosition().first, 400);
    ASSERT_FALSE(caretInView());
    store->setActiveSide(PaneSide::left);
    pump();
    const auto shownLoad = editorHost().shownLoadID;
    click(mainC.posix() + ":12:5", TerminalLinkIntent::editor);
    ASSERT_TRUE(pumpUntil([&] { return store->editorOpenRequest() > request; })) << lastStatus();
    EXPECT_FALSE(editorHost().pendingCaret.has_value());
    EXPECT_EQ(text.cursorPosition(), (std::pair<std::int64_t, std::int64_t>{12, 5}));
    EXPECT_TRUE(caretInView());
    EXPECT_EQ(editorHost().shownLoadID, shownLoad);

    // A caret of an older open request is dropped when the editor follows to another file, the
    // caret left alone; a caret of the current request waits while another file is shown first.
    editorHost().pendingCaret = EditorHostState::PendingCaret{mainC, 3, 1, store->editorOpenRequest() - 1};
    store->setActiveSide(PaneSide::left);
    cursorOn(store->left(), "a.txt");
    ASSERT_TRUE(pumpEditorUntil([&] { return text.string() == QStringLiteral("a"); }));
    EXPECT_FALSE(editorHost().pendingCaret.has_value());
    EXPECT_EQ(text.cursorPosition(), (std::pair<std::int64_t, std::int64_t>{1, 1}));

    EditorView detached;
    detached.showDocument(QString::fromStdString(lines(20)), QStringLiteral("main.c"), std::nullopt, {}, std::nullopt);
    editorHost().pendingCaret = EditorHostState::PendingCaret{mainC, 7, 2, store->editorOpenRequest()};
    drawer().applyPendingCaret(detached, folder("left").appending("other.c"));
    EXPECT_TRUE(editorHost().pendingCaret.has_value());
    drawer().applyPendingCaret(detached, mainC);
    EXPECT_FALSE(editorHost().pendingCaret.has_value());
    EXPECT_EQ(detached.textView()->cursorPosition(), (std::pair<std::int64_t, std::int64_t>{7, 2}));

    store->performCloseEditor();
    pump();
}

TEST_F(TerminalLinksTest, ASideSwitchWhileTheFolderListsOpensNothing) {
    dir("right/deep");
    write(temp.path() / "right" / "deep" / "d.txt", "d");
    openLinksWindow();
    const FSPath file = folder("right/deep").appending("d.txt");
    drawer().openTerminalFileInEditor(file, 2, std::nullopt);
    // The left pane goes to the file's folder; the user switches sides before it has listed.
    store->setActiveSideValue(PaneSide::right);
    ASSERT_TRUE(pumpUntil([&] { return !posted.empty(); }));
    EXPECT_EQ(lastStatus(), "nicht gefunden: " + file.posix());
    EXPECT_FALSE(store->editorSide().has_value());
    EXPECT_FALSE(editorHost().pendingCaret.has_value());
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::paneui
