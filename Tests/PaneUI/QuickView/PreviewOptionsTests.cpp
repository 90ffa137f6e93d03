// The preview options, the accessibility notices and the user-grammar gate in a real window over
// temp folders: the settings reach both panes' previews without reloading, the table setting
// shows the file again only when nothing else decides its look, one accessibility observer, and
// the gate closed while a copy job or an undo runs.

#include "PaneUI/Window/WindowFixture.h"

#include "Commands/Jobs/JobTracker.h"
#include "Commands/Pane/PaneStore.h"
#include "FileKitCore/Concurrency/MainQueueDelay.h"
#include "FileKitCore/Concurrency/Observable.h"
#include "FileKitCore/Concurrency/Stream.h"
#include "FileOps/Engine/ExecutionEngine.h"
#include "FileOps/Queue/FileOperationQueue.h"
#include "Highlighting/Service/SyntaxHighlighting.h"
#include "Highlighting/UserGrammars/UserGrammarGate.h"
#include "PaneUI/Preview/PreviewTextView.h"
#include "PaneUI/Preview/PreviewView.h"
#include "PaneUI/QuickView/QuickViewState.h"
#include "Preview/PreviewLimits.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <condition_variable>
#include <fstream>
#include <mutex>

namespace zorvik::paneui::testing::previewoptions {

namespace fs = std::filesystem;
using commands::CursorRow;
using commands::PaneSide;
using preview::PreviewPlan;
using Representation = PreviewHeadRepresentation;
using namespace std::chrono_literals;

// Written with the access time ahead, so that the preview's reads leave the folder unchanged.
void writeSettled(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
    struct timespec times[2] {};
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec += 3600;
    times[1].tv_nsec = UTIME_OMIT;
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// A notice source of the test's own: notify() is a change of the display options.
struct NoticeSource {
    filekitcore::Observable<> notices;
    int observers = 0;

    AccessibilityDisplaySource source() {
        return [this](std::function<void()> changed) {
            ++observers;
            auto inner = std::make_shared<filekitcore::Subscription>(notices.subscribe(std::move(changed)));
            return filekitcore::Subscription([this, inner] {
                --observers;
                inner->cancel();
            });
        };
    }
};

// A highlighter whose one stream the test feeds by hand.
class HandFedHighlighter final : public highlighting::SyntaxHighlighting {
public:
    filekitcore::Stream<highlighting::HighlightEvent> highlight(highlighting::HighlightRequest) override {
        auto [stream, continuation] = filekitcore::makeStream<highlighting::HighlightEvent>();
        std::lock_guard lock(mutex);
        feeds.push_back(std::move(continuation));
        return std::move(stream);
    }
    bool feed(highlighting::HighlightEvent event) {
        std::lock_guard lock(mutex);
        return !feeds.empty() && feeds.back().yield(std::move(event)) == filekitcore::YieldResult::enqueued;
    }

    std::mutex mutex;
    std::vector<filekitcore::StreamContinuation<highlighting::HighlightEvent>> feeds;
};

// Holds every row of the file jobs until released; then each runs as the engine runs it.
struct RowHold {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;

    void release() {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
    fileops::FileOperationQueue::Settings settings(const std::shared_ptr<RowHold>& self) {
        fileops::FileOperationQueue::Settings held;
        held.executor = [self](const fileops::PlannedEntry& entry, filekitcore::FileSystem& fs, fileops::UndoPolicy undo,
                               const filekitcore::ProgressCallback& progress, const fileops::VolumeAttribution& volumes,
                               filekitcore::Durability durability, fileops::ArchiveRowExecutor* archive,
                               fileops::ZipPackRowExecutor* zip) {
            {
                std::unique_lock lock(self->mutex);
                self->changed.wait(lock, [&] { return self->open; });
            }
            return fileops::ExecutionEngine::execute(entry, fs, undo, progress, volumes, durability, archive, zip);
        };
        return held;
    }
};

class PreviewOptionsTest : public WindowFixture {
protected:
    filekitcore::ManualClock quickClock;
    std::shared_ptr<RowHold> rows;

    ~PreviewOptionsTest() override {
        if (rows) rows->release();
        window.reset();
        queue.drain();
    }

    fs::path files() { return dir("files"); }
    void openWindow() {
        dir("other");
        open(folder("files"), folder("other"));
        window->quickView().clock = &quickClock;
    }
    QuickViewState& state() { return window->quickView(); }
    PreviewView& view(PaneSide side = PaneSide::right) { return pane(side).previewView(); }

    void cursorOn(const std::string& name) {
        commands::PaneStore& source = store->left();
        source.setCursor(CursorRow::item(source.pane().key(*entry(source, name))));
        pump();
    }
    void showQuickView() {
        store->setQuickViewSide(PaneSide::right);
        pump();
    }
    // Lets the run pass its debounce and waits until its preview is shown.
    void runToEnd() {
        const int shown = state().loadCount;
        ASSERT_TRUE(pumpUntil([&] {
            if (state().task && state().task->debounce.isPending()) {
                quickClock.advance(preview::PreviewLimits::debounce);
                (void)filekitcore::MainQueueDelay::settle(quickClock, 30s);
            }
            return state().loadCount > shown && !state().task;
        }));
    }
    void presented() {
        const int shown = state().loadCount;
        ASSERT_TRUE(pumpUntil([&] { return state().loadCount > shown && !state().task; }));
    }
};

TEST_F(PreviewOptionsTest, UnchangedSettingsChangeNothing) {
    writeSettled(files() / "a.csv", "name,size\nalpha,1\nbeta,2\n");
    openWindow();
    cursorOn("a.csv");
    showQuickView();
    runToEnd();
    ASSERT_EQ(view().body(), PreviewView::Body::table);
    const int generation = state().generation;
    const int loads = state().loadCount;
    const auto colouring = view().colourRunNumber();
    const auto highlight = view().highlightGeneration();

    window->setPreviewWrapsLines(true);
    window->setPreviewHighlightsSyntax(true);
    window->setPreviewShowsDelimitedAsTable(true);
    pump();
    EXPECT_EQ(state().generation, generation);
    EXPECT_EQ(state().loadCount, loads);
    EXPECT_FALSE(state().task.has_value());
    EXPECT_EQ(view().colourRunNumber(), colouring);
    EXPECT_EQ(view().highlightGeneration(), highlight);
    EXPECT_EQ(view().body(), PreviewView::Body::table);
}

TEST_F(PreviewOptionsTest, WrappingAndColouringReachBothPanesWithoutReloading) {
    writeSettled(files() / "a.json", "{\"key\": [1, 2, 3], \"long\": \"" + std::string(400, 'x') + "\"}\n");
    openWindow();
    cursorOn("a.json");
    showQuickView();
    runToEnd();
    ASSERT_EQ(view().body(), PreviewView::Body::text);
    ASSERT_TRUE(view().textView().wraps());
    const int generation = state().generation;
    const int loads = state().loadCount;

    window->setPreviewWrapsLines(false);
    pump();
    EXPECT_FALSE(view().textView().wraps());
    EXPECT_FALSE(view().wrapsLines());
    // The pane that shows its listing keeps the value for its next preview.
    EXPECT_FALSE(view(PaneSide::left).wrapsLines());
    EXPECT_FALSE(view(PaneSide::left).textView().wraps());
    saveScreenshot(*window, "preview-options-unwrapped");

    window->setPreviewHighlightsSyntax(false);
    pump();
    EXPECT_FALSE(view().highlightsSyntax());
    EXPECT_FALSE(view(PaneSide::left).highlightsSyntax());
    ASSERT_TRUE(pumpUntil([&] { return view().highlightState() == PreviewHighlightState::off(); }));
    EXPECT_TRUE(view().highlightRuns().empty());
    const auto offGeneration = view().highlightGeneration();

    window->setPreviewHighlightsSyntax(true);
    ASSERT_TRUE(pumpUntil([&] { return view().highlightState() != PreviewHighlightState::off(); }));
    EXPECT_NE(view().highlightGeneration(), offGeneration);
    EXPECT_TRUE(view().highlightRequest().has_value());

    EXPECT_EQ(state().generation, generation);
    EXPECT_EQ(state().loadCount, loads);
    EXPECT_EQ(view().textItem(), (files() / "a.json").string());
    for (const PaneSide side : {PaneSide::left, PaneSide::right}) {
        EXPECT_TRUE(view(side).highlightsSyntax());
        EXPECT_FALSE(view(side).wrapsLines());
    }
}

TEST_F(PreviewOptionsTest, TheTableSettingShowsTheFileAgainOnlyWhenNothingElseDecides) {
    writeSettled(files() / "a.csv", "name,size\nalpha,1\nbeta,2\n");
    writeSettled(files() / "b.txt", "plain\n");
    openWindow();
    cursorOn("a.csv");
    showQuickView();
    runToEnd();
    ASSERT_EQ(view().body(), PreviewView::Body::table);

    // Nothing picked, nothing in flight: the same file as text at once, then the table again.
    window->setPreviewShowsDelimitedAsTable(false);
    presented();
    EXPECT_EQ(view().body(), PreviewView::Body::text);
    EXPECT_EQ(window->currentQuickViewRepresentation(), Representation::text);
    EXPECT_EQ(view().textItem(), (files() / "a.csv").string());
    saveScreenshot(*window, "preview-options-table-off");
    window->setPreviewShowsDelimitedAsTable(true);
    presented();
    EXPECT_EQ(view().body(), PreviewView::Body::table);

    struct Case {
        const char* what;
        std::function<void()> arrange;
    };
    const std::vector<Case> cases{
        {"a representation picked in the head",
         [&] {
             window->setPreviewRepresentation(Representation::hex);
             presented();
         }},
        {"an update in flight", [&] { window->schedulePreviewUpdate(); }},
        {"a plain text plan",
         [&] {
             cursorOn("b.txt");
             runToEnd();
         }},
        {"the quick view off",
         [&] {
             store->setQuickViewSide(std::nullopt);
             pump();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!state().side) showQuickView();
        cursorOn("a.csv");
        window->schedulePreviewUpdate();
        runToEnd();
        ASSERT_EQ(view().body(), PreviewView::Body::table);
        c.arrange();
        const int generation = state().generation;
        const bool wasTable = view().body() == PreviewView::Body::table;
        window->setPreviewShowsDelimitedAsTable(false);
        pump();
        EXPECT_FALSE(state().delimitedAsTable);
        EXPECT_EQ(state().generation, generation);
        EXPECT_EQ(view().body() == PreviewView::Body::table, wasTable);
        // The next update takes the stored value.
        if (state().side) {
            cursorOn("a.csv");
            window->schedulePreviewUpdate();
            runToEnd();
            EXPECT_EQ(view().body(), PreviewView::Body::text);
        }
        window->setPreviewShowsDelimitedAsTable(true);
        pump();
        if (state().task) runToEnd();
    }
}

TEST_F(PreviewOptionsTest, TwoQuickPresentationsLeaveOnlyTheSecondOnScreen) {
    writeSettled(files() / "a.csv", "name,size\nalpha,1\n");
    openWindow();
    cursorOn("a.csv");
    showQuickView();
    runToEnd();
    const int generation = state().generation;
    window->setPreviewRepresentation(Representation::hex);
    window->setPreviewRepresentation(Representation::text);
    presented();
    EXPECT_EQ(state().generation, generation + 2);
    EXPECT_EQ(view().body(), PreviewView::Body::text);
    EXPECT_EQ(window->currentQuickViewRepresentation(), Representation::text);
}

TEST_F(PreviewOptionsTest, TextAndHexAreOfferedByTheShownPlanAndSwitchByTheirKeys) {
    writeSettled(files() / "a.txt", "alpha\nbeta\n");
    openWindow();
    const auto commands = PaneUICommands::make([this] { return window.get(); });
    auto enabled = [&](const commands::CommandID& id) {
        std::optional<commands::CommandContext> context;
        store->context([&](commands::CommandContext c) { context = std::move(c); });
        EXPECT_TRUE(pumpUntil([&] { return context.has_value(); }));
        for (const auto& command : commands)
            if (command.id == id) return command.isEnabled(*context);
        ADD_FAILURE() << id.rawValue;
        return false;
    };
    // No plan: neither.
    EXPECT_FALSE(enabled(commands::CommandID::previewAsText));
    EXPECT_FALSE(enabled(commands::CommandID::previewAsHex));

    cursorOn("a.txt");
    showQuickView();
    runToEnd();
    EXPECT_TRUE(enabled(commands::CommandID::previewAsText));
    EXPECT_TRUE(enabled(commands::CommandID::previewAsHex));
    // Ctrl+Alt+H, typed where the keyboard is, shows hex; Ctrl+Alt+T text again.
    press(Qt::Key_H, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_TRUE(pumpUntil([&] { return view().body() == PreviewView::Body::hex && !state().task; }));
    EXPECT_EQ(window->currentPreviewRepresentation(), WindowMenuHost::PreviewRepresentation::hex);
    press(Qt::Key_T, Qt::ControlModifier | Qt::AltModifier);
    ASSERT_TRUE(pumpUntil([&] { return view().body() == PreviewView::Body::text && !state().task; }));

    // The document road: only types read as text or XML; folders and cards never.
    struct Case {
        PreviewPlan plan;
        bool switches;
    };
    const std::vector<Case> cases{
        {{PreviewPlan::QuickLook{(files() / "page.xml").string()}}, true},
        {{PreviewPlan::QuickLook{(files() / "notes.txt").string()}}, true},
        {{PreviewPlan::QuickLook{(files() / "picture.png").string()}}, false},
        {{PreviewPlan::QuickLook{(files() / "no-extension").string()}}, false},
        {{PreviewPlan::Hex{(files() / "a.bin").string()}}, true},
        {{preview::FolderInfo{}}, false},
        {PreviewPlan::none(preview::NoPreviewReason{preview::NoPreviewReason::NoEntry{}}), false},
    };
    for (const Case& c : cases) {
        state().plan = c.plan;
        EXPECT_EQ(window->canSwitchPreviewRepresentation(), c.switches) << "plan kind " << c.plan.value.index();
        EXPECT_EQ(enabled(commands::CommandID::previewAsHex), c.switches);
    }
}

TEST_F(PreviewOptionsTest, ReapplyingTheAppearanceRecoloursTheShownPreview) {
    writeSettled(files() / "main.cpp", "int x = 1;\n");
    openWindow();
    auto highlighter = std::make_shared<HandFedHighlighter>();
    ThemeID theme = ThemeID::studio;
    for (const PaneSide side : {PaneSide::left, PaneSide::right}) {
        view(side).setHighlighter(highlighter);
        view(side).setHighlightMainQueue(queue);
        view(side).themeReader = [&theme] { return theme; };
    }
    cursorOn("main.cpp");
    showQuickView();
    runToEnd();
    ASSERT_TRUE(pumpUntil([&] { return !highlighter->feeds.empty(); }));
    ASSERT_TRUE(highlighter->feed(highlighting::HighlightEvent::block({{0, 3, highlighting::SyntaxRole::keyword}})));
    ASSERT_TRUE(pumpUntil([&] { return view().highlightRuns().size() == 1; }));

    window->reapplyAppearance();
    EXPECT_EQ(view().highlightReapplyCountForTesting, 0);
    theme = ThemeID::nord;
    window->reapplyAppearance();
    EXPECT_EQ(view().highlightReapplyCountForTesting, 1);
    EXPECT_EQ(view(PaneSide::left).highlightReapplyCountForTesting, 0);  // it shows no text
    ASSERT_TRUE(highlighter->feed(highlighting::HighlightEvent::finished()));
    pump();
}

TEST_F(PreviewOptionsTest, OneAccessibilityObserverRefreshesThenReappliesOncePerNotice) {
    openWindow();
    NoticeSource first, second;
    int refreshes = 0;
    std::vector<std::string> order;
    const int reapplied = window->appearanceReapplyCount();
    window->observeAccessibilityDisplayOptions(first.source(), [&] {
        ++refreshes;
        order.push_back("refresh");
    });
    window->observeAccessibilityDisplayOptions(second.source(), [&] {
        ++refreshes;
        order.push_back("refresh " + std::to_string(window->appearanceReapplyCount() - reapplied));
    });
    EXPECT_EQ(first.observers, 0);
    EXPECT_EQ(second.observers, 1);
    EXPECT_TRUE(window->observesAccessibilityDisplayOptions());

    first.notices.notify();
    EXPECT_EQ(refreshes, 0);
    second.notices.notify();
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(order, (std::vector<std::string>{"refresh 0"}));
    EXPECT_EQ(window->appearanceReapplyCount(), reapplied + 1);

    // The same source twice: still one observer.
    window->observeAccessibilityDisplayOptions(second.source(), [&] { ++refreshes; });
    EXPECT_EQ(second.observers, 1);
    second.notices.notify();
    EXPECT_EQ(refreshes, 2);
    EXPECT_EQ(window->appearanceReapplyCount(), reapplied + 2);

    window.reset();
    EXPECT_EQ(second.observers, 0);
}

TEST_F(PreviewOptionsTest, TheGrammarGateIsClosedWhileACopyJobOrAnUndoRuns) {
    writeSettled(files() / "a.txt", "alpha\n");
    rows = std::make_shared<RowHold>();
    jobs = fileops::FileOperationQueue::make(rows->settings(rows));
    openWindow();
    highlighting::UserGrammarGate& gate = window->grammarGate();
    EXPECT_TRUE(gate.isOpen());

    // The copy's row waits until the test lets it go.
    cursorOn("a.txt");
    press(Qt::Key_F5);
    ASSERT_TRUE(pumpUntil([&] { return store->hasRunningJobs(); }));
    ASSERT_TRUE(pumpUntil([&] { return !gate.isOpen(); }));
    rows->release();
    ASSERT_TRUE(pumpUntil([&] { return onDisk(dir("other") / "a.txt"); }));
    ASSERT_TRUE(pumpUntil([&] { return !store->hasOpenWork() && gate.isOpen(); }, true));
    ASSERT_TRUE(pumpUntil([&] { return store->undo().top() != nullptr; }, true));

    // The undo closes the gate at once, through the workspace's undo callback.
    window->undo();
    EXPECT_TRUE(store->undoInFlight);
    EXPECT_FALSE(gate.isOpen());
    ASSERT_TRUE(pumpUntil([&] { return !onDisk(dir("other") / "a.txt"); }, true));
    ASSERT_TRUE(pumpUntil([&] { return !store->hasOpenWork() && gate.isOpen(); }, true));
}

}  // namespace zorvik::paneui::testing::previewoptions
