// The quick view in a real window over temp folders: following the workspace and the source
// cursor on a manual clock (debounce, loading hint, cancelling, closing, moving sides), and
// presenting plans (first slices of large texts, tables, failures, PDFs, documents, focus).

#include "PaneUI/Window/WindowFixture.h"

#include "Commands/Pane/PaneStore.h"
#include "Commands/PreviewContentTypes.h"
#include "FileKitCore/Concurrency/MainQueueDelay.h"
#include "PaneUI/PathBar/VolumeEntry.h"
#include "PaneUI/Preview/PreviewPDFView.h"
#include "PaneUI/Preview/PreviewStateView.h"
#include "PaneUI/Preview/PreviewTextView.h"
#include "PaneUI/Preview/PreviewView.h"
#include "PaneUI/QuickView/QuickViewState.h"
#include "PaneUI/Support/PDFFixtures.h"
#include "PaneUI/Support/Screenshots.h"
#include "Preview/PDFLoader.h"
#include "Preview/PreviewLimits.h"

#include <QImage>

#include <fcntl.h>
#include <sys/stat.h>

#include <condition_variable>
#include <fstream>

namespace zorvik::paneui::testing::quickviewruns {

namespace fs = std::filesystem;
using commands::CursorRow;
using commands::PaneSide;
using filekitcore::AnyError;
using filekitcore::TaskContext;
using preview::NoPreviewReason;
using preview::PreviewDetails;
using preview::PreviewPlan;
using Representation = PreviewHeadRepresentation;
using namespace std::chrono_literals;

// The volumes of the pane's chrome; with `hold` the answers wait for answer().
class HeldVolumes final : public VolumeListing {
public:
    std::vector<VolumeEntry> list;
    bool hold = false;
    std::vector<std::function<void(std::vector<VolumeEntry>)>> waiting;

    void volumes(std::function<void(std::vector<VolumeEntry>)> reply) override {
        if (hold) {
            waiting.push_back(std::move(reply));
        } else {
            reply(list);
        }
    }
    void answer() {
        for (auto& reply : std::exchange(waiting, {})) reply(list);
    }
};

// Where a worker of the test's loaders waits until the test opens it or the run is stopped.
class Gate {
public:
    // False when the waiting worker's run was stopped.
    bool pass() {
        std::unique_lock lock(mutex_);
        ++arrived_;
        changed_.notify_all();
        return changed_.wait(lock, TaskContext::current().stopToken(), [&] { return open_; });
    }
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    int arrived() {
        std::lock_guard lock(mutex_);
        return arrived_;
    }

private:
    std::mutex mutex_;
    std::condition_variable_any changed_;
    bool open_ = false;
    int arrived_ = 0;
};

// With its access time ahead of its change time, so that the preview's reads leave the folder
// unchanged (no access-time update, no watcher event, no new listing).
void settleAccessTime(const fs::path& path) {
    struct timespec times[2] {};
    ::clock_gettime(CLOCK_REALTIME, &times[0]);
    times[0].tv_sec += 3600;
    times[1].tv_nsec = UTIME_OMIT;
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

void writeFile(const fs::path& path, const std::string& bytes) {
    {
        std::ofstream out(path, std::ios::binary);
        out << bytes;
    }
    settleAccessTime(path);
}

// ASCII lines of 64 bytes until exactly `size` bytes.
std::string textOfSize(std::size_t size) {
    std::string text;
    text.reserve(size);
    const std::string line = std::string(63, 'x') + "\n";
    while (text.size() + line.size() <= size) text += line;
    text += std::string(size - text.size(), 'y');
    return text;
}

class QuickViewRunTest : public WindowFixture {
protected:
    std::shared_ptr<HeldVolumes> volumes = std::make_shared<HeldVolumes>();
    // The quick view's own time: the panes' watchers, timed by the workspace's clock, stay put,
    // so that no listing is read again behind a test's back.
    filekitcore::ManualClock quickClock;

    ~QuickViewRunTest() override {
        window.reset();
        queue.drain();
    }

    fs::path files() { return dir("files"); }

    void openWindow() {
        dir("other");
        adjustCollaborators = [this](PaneViewController::Collaborators& c) { c.volumeListing = volumes; };
        open(folder("files"), folder("other"));
        window->quickView().clock = &quickClock;
    }
    QuickViewState& state() { return window->quickView(); }
    PaneViewController& preview() { return pane(PaneSide::right); }
    PreviewView& view() { return preview().previewView(); }

    void cursorOn(const std::string& name) {
        commands::PaneStore& source = store->left();
        source.setCursor(CursorRow::item(source.pane().key(*entry(source, name))));
        pump();
    }
    void openQuickView(std::optional<PaneSide> side = PaneSide::right) {
        store->setQuickViewSide(side);
        pump();
    }
    // Moves the quick view's clock on and runs what falls due.
    void advance(std::chrono::milliseconds by) {
        quickClock.advance(by);
        ASSERT_TRUE(filekitcore::MainQueueDelay::settle(quickClock, 30s));
        pump();
    }
    // Lets the current run pass its debounce and waits until it has shown its preview.
    void runToEnd() {
        const int shown = state().loadCount;
        advance(preview::PreviewLimits::debounce);
        ASSERT_TRUE(pumpUntil([&] {
            if (state().task && state().task->debounce.isPending()) advance(preview::PreviewLimits::debounce);
            return state().loadCount > shown && !state().task;
        }))
            << "generation " << state().generation << " task " << state().task.has_value() << " plan "
            << state().plan.has_value() << " side " << state().side.has_value() << " loads " << state().loadCount
            << " hints " << state().loadingHintCount << " entry " << state().entryName.value_or("-");
    }
    void waitForGate(Gate& gate, int arrivals) { ASSERT_TRUE(pumpUntil([&] { return gate.arrived() >= arrivals; })); }
    const PreviewDetails& details() { return *preview().previewDetails(); }
    std::optional<PreviewStateModel::Kind> cardKind() {
        if (view().body() != PreviewView::Body::state || !view().stateView().model()) return std::nullopt;
        return view().stateView().model()->kind;
    }
};

// --- Scheduling ---------------------------------------------------------------------------------

TEST_F(QuickViewRunTest, OffSchedulesNothingAndOpeningOnTheRightPlansAfterTheDebounce) {
    writeFile(files() / "a.txt", "alpha\n");
    openWindow();
    window->schedulePreviewUpdate();
    EXPECT_EQ(state().generation, 0);
    EXPECT_EQ(state().cancelCount, 0);
    EXPECT_FALSE(state().task.has_value());

    cursorOn("a.txt");
    openQuickView();
    EXPECT_EQ(preview().contentMode(), PaneContentMode::preview);
    EXPECT_EQ(pane(PaneSide::left).contentMode(), PaneContentMode::listing);
    EXPECT_TRUE(static_cast<bool>(preview().onPreviewRepresentationChange));
    EXPECT_FALSE(static_cast<bool>(pane(PaneSide::left).onPreviewRepresentationChange));
    EXPECT_EQ(window->userGrammarInvalidationCount(), 1);
    EXPECT_EQ(state().generation, 1);

    advance(119ms);
    EXPECT_EQ(state().loadCount, 0);
    EXPECT_EQ(view().body(), PreviewView::Body::state);
    advance(1ms);
    ASSERT_TRUE(pumpUntil([&] { return state().loadCount == 1; }));
    EXPECT_EQ(view().body(), PreviewView::Body::text);
    EXPECT_EQ(view().textItem(), (files() / "a.txt").string());
    EXPECT_EQ(preview().previewHeadModel().name, "a.txt");
    EXPECT_EQ(preview().previewHeadModel().typeText, "Text");
    EXPECT_EQ(state().loadingHintCount, 0);
    EXPECT_FALSE(state().task.has_value());
    EXPECT_EQ(window->currentPreviewRepresentation(), WindowMenuHost::PreviewRepresentation::text);
    saveScreenshot(*window, "quick-view-text");
}

TEST_F(QuickViewRunTest, RapidMovesPlanOnlyTheLastItem) {
    for (int i = 0; i < 6; ++i) writeFile(files() / ("f" + std::to_string(i) + ".txt"), "file " + std::to_string(i));
    openWindow();
    cursorOn("f0.txt");
    openQuickView();
    runToEnd();
    const int cancelled = state().cancelCount;
    for (int i = 1; i < 6; ++i) {
        store->left().moveCursor(1);
        pump();
        advance(100ms);
    }
    EXPECT_EQ(state().cancelCount, cancelled + 4);
    EXPECT_EQ(state().loadCount, 1);
    advance(120ms);
    ASSERT_TRUE(pumpUntil([&] { return state().loadCount == 2; }));
    EXPECT_EQ(view().textItem(), (files() / "f5.txt").string());
}

TEST_F(QuickViewRunTest, TheParentRowShowsTheNoEntryCard) {
    writeFile(files() / "a.txt", "alpha");
    openWindow();
    store->left().setCursor(CursorRow::parent());
    pump();
    openQuickView();
    runToEnd();
    EXPECT_EQ(state().plan, PreviewPlan::none(NoPreviewReason{NoPreviewReason::NoEntry{}}));
    EXPECT_EQ(cardKind(), PreviewStateModel::Kind::noEntry);
    EXPECT_FALSE(state().readPath.has_value());
    EXPECT_FALSE(state().entryName.has_value());
    EXPECT_EQ(window->currentPreviewRepresentation(), WindowMenuHost::PreviewRepresentation::none);
}

TEST_F(QuickViewRunTest, TheLoadingCardShowsOnlyForARunSlowerThanItsHint) {
    writeFile(files() / "a.txt", "alpha");
    writeFile(files() / "b.txt", "beta");
    openWindow();
    cursorOn("a.txt");
    openQuickView();
    runToEnd();
    advance(400ms);
    EXPECT_EQ(state().loadingHintCount, 0);

    auto gate = std::make_shared<Gate>();
    state().textLoaderSeam = PreviewTextLoaderSeam{
        nullptr, [gate, local = local](const filekitcore::FSPath& path) -> std::expected<preview::LoadedText, AnyError> {
            if (!gate->pass()) return std::unexpected(AnyError(filekitcore::CancellationError()));
            return preview::TextLoader::load(path, *local, preview::TextInterpretation::verdict(filekitcore::TextEncodingVerdict::utf8),
                                             preview::PreviewLimits::maxBytes, std::nullopt);
        }};
    cursorOn("b.txt");
    advance(120ms);
    waitForGate(*gate, 1);
    advance(299ms);
    EXPECT_EQ(state().loadingHintCount, 0);
    EXPECT_EQ(view().textItem(), (files() / "a.txt").string());
    advance(1ms);
    EXPECT_EQ(state().loadingHintCount, 1);
    EXPECT_EQ(cardKind(), PreviewStateModel::Kind::loading);
    gate->open();
    ASSERT_TRUE(pumpUntil([&] { return view().body() == PreviewView::Body::text; }));
    EXPECT_EQ(view().textItem(), (files() / "b.txt").string());
    EXPECT_EQ(state().loadingHintCount, 1);
}

TEST_F(QuickViewRunTest, ClosingMidLoadClearsTheStateDropsTheLateResultAndMovesTheActiveSide) {
    writeFile(files() / "a.txt", "alpha");
    openWindow();
    auto gate = std::make_shared<Gate>();
    state().textLoaderSeam = PreviewTextLoaderSeam{
        nullptr, [gate](const filekitcore::FSPath&) -> std::expected<preview::LoadedText, AnyError> {
            gate->pass();
            return preview::LoadedText{"late", 4, false, 1, false, 0};
        }};
    cursorOn("a.txt");
    openQuickView();
    store->setActiveSide(PaneSide::right);
    pump();
    advance(120ms);
    waitForGate(*gate, 1);
    const int generation = state().generation;

    openQuickView(std::nullopt);
    EXPECT_EQ(state().generation, generation + 1);
    EXPECT_FALSE(state().task.has_value());
    EXPECT_FALSE(state().plan.has_value());
    EXPECT_FALSE(state().readPath.has_value());
    EXPECT_FALSE(state().entryName.has_value());
    EXPECT_FALSE(state().side.has_value());
    EXPECT_EQ(store->activeSide(), PaneSide::left);
    EXPECT_EQ(preview().contentMode(), PaneContentMode::listing);
    EXPECT_FALSE(static_cast<bool>(preview().onPreviewRepresentationChange));
    gate->open();
    pump();
    EXPECT_EQ(state().loadCount, 0);
    EXPECT_EQ(window->currentPreviewRepresentation(), WindowMenuHost::PreviewRepresentation::none);

    // Opening again reads the user grammars again.
    openQuickView();
    EXPECT_EQ(window->userGrammarInvalidationCount(), 2);
}

TEST_F(QuickViewRunTest, MovingToTheOtherSideDisownsTheOldSourceAndKeepsTheGrammars) {
    writeFile(files() / "a.txt", "alpha");
    writeFile(files() / "b.txt", "beta");
    writeFile(dir("other") / "o.txt", "other");
    openWindow();
    commands::PaneStore& other = store->right();
    other.setCursor(CursorRow::item(other.pane().key(*entry(other, "o.txt"))));
    cursorOn("a.txt");
    openQuickView(PaneSide::right);
    runToEnd();
    openQuickView(PaneSide::left);
    EXPECT_EQ(pane(PaneSide::left).contentMode(), PaneContentMode::preview);
    EXPECT_EQ(preview().contentMode(), PaneContentMode::listing);
    EXPECT_EQ(window->userGrammarInvalidationCount(), 1);
    EXPECT_TRUE(static_cast<bool>(pane(PaneSide::left).onPreviewRepresentationChange));
    EXPECT_FALSE(static_cast<bool>(preview().onPreviewRepresentationChange));
    runToEnd();
    EXPECT_EQ(pane(PaneSide::left).previewView().textItem(), (dir("other") / "o.txt").string());

    const int generation = state().generation;
    cursorOn("b.txt");  // the old source
    EXPECT_EQ(state().generation, generation);
    store->right().moveCursor(-1);
    pump();
    EXPECT_EQ(state().generation, generation + 1);
}

TEST_F(QuickViewRunTest, ARepresentationIsTakenOnlyWhenThePlanCanShowIt) {
    writeFile(files() / "a.txt", "alpha\nbeta\n");
    openWindow();
    window->setPreviewRepresentation(Representation::hex);  // no plan
    EXPECT_EQ(state().generation, 0);
    cursorOn("a.txt");
    openQuickView();
    runToEnd();

    window->setPreviewRepresentation(Representation::hex);
    ASSERT_TRUE(pumpUntil([&] { return view().body() == PreviewView::Body::hex && !state().task; }));
    EXPECT_EQ(state().forced, Representation::hex);
    EXPECT_EQ(window->currentPreviewRepresentation(), WindowMenuHost::PreviewRepresentation::hex);
    EXPECT_EQ(preview().previewHeadModel().typeText, "Hex");
    EXPECT_TRUE(std::holds_alternative<PreviewDetails::Hex>(details().body));
    const int generation = state().generation;
    window->setPreviewRepresentation(Representation::hex);
    window->setPreviewRepresentation(Representation::table);  // no delimited text
    window->setPreviewRepresentation(Representation::quickLook);
    EXPECT_EQ(state().generation, generation);

    // Through the head's switch, as a person picks it.
    preview().onPreviewRepresentationChange(Representation::text);
    ASSERT_TRUE(pumpUntil([&] { return view().body() == PreviewView::Body::text && !state().task; }));
    EXPECT_EQ(window->currentPreviewRepresentation(), WindowMenuHost::PreviewRepresentation::text);
}

TEST_F(QuickViewRunTest, MediaPausesOnlyWhenTheCursorMovesToAnotherItem) {
    writeFile(files() / "a.txt", "alpha");
    writeFile(files() / "b.txt", "beta");
    writeFile(files() / "sound.wav", "RIFF");
    openWindow();
    cursorOn("a.txt");
    openQuickView();
    runToEnd();
    view().showPlayer((files() / "sound.wav").string());
    ASSERT_NE(view().playerView(), nullptr);
    const int paused = view().playbackPauseCountForTesting;
    window->schedulePreviewUpdate();  // the same item again
    EXPECT_EQ(view().playbackPauseCountForTesting, paused);
    cursorOn("b.txt");
    EXPECT_EQ(view().playbackPauseCountForTesting, paused + 1);
}

TEST_F(QuickViewRunTest, AnArchiveCopyIsDroppedOnAMoveAndWhenItsFileVanished) {
    writeFile(files() / "a.txt", "alpha");
    writeFile(files() / "b.txt", "beta");
    writeFile(dir("copies") / "a-copy.txt", "copy of alpha");
    openWindow();
    cursorOn("a.txt");
    openQuickView();
    const auto aPath = filekitcore::FSPath::local((files() / "a.txt").string());
    state().archiveCopy = QuickViewArchiveCopy{aPath, (dir("copies") / "a-copy.txt").string()};
    window->schedulePreviewUpdate();
    EXPECT_TRUE(state().archiveCopy.has_value());
    runToEnd();
    // The copy is what the preview read.
    EXPECT_EQ(state().readPath, filekitcore::FSPath::local((dir("copies") / "a-copy.txt").string()));
    EXPECT_EQ(state().entryName, "a.txt");

    fs::remove(dir("copies") / "a-copy.txt");
    window->schedulePreviewUpdate();
    EXPECT_FALSE(state().archiveCopy.has_value());

    writeFile(dir("copies") / "a-copy.txt", "copy of alpha");
    state().archiveCopy = QuickViewArchiveCopy{aPath, (dir("copies") / "a-copy.txt").string()};
    cursorOn("b.txt");
    EXPECT_FALSE(state().archiveCopy.has_value());
}

TEST_F(QuickViewRunTest, ViewDownloadsAreCancelledForTheirServerOnly) {
    writeFile(files() / "a.txt", "alpha");
    openWindow();
    cursorOn("a.txt");
    openQuickView();
    // A local run is no download.
    ASSERT_TRUE(state().task.has_value());
    store->cancelViewDownloads(std::nullopt);
    EXPECT_TRUE(state().task.has_value());

    const filekitcore::FSEndpoint server = filekitcore::FSEndpoint::sftp(filekitcore::SFTPConnectionID(filekitcore::Uuid::random()));
    const filekitcore::FSEndpoint other = filekitcore::FSEndpoint::sftp(filekitcore::SFTPConnectionID(filekitcore::Uuid::random()));
    state().loadingEndpoint = server;
    const int cancelled = state().cancelCount;
    store->cancelViewDownloads(other);
    EXPECT_TRUE(state().task.has_value());
    store->cancelViewDownloads(server);
    EXPECT_FALSE(state().task.has_value());
    EXPECT_EQ(state().cancelCount, cancelled + 1);
    EXPECT_FALSE(state().loadingEndpoint.has_value());
    advance(500ms);
    EXPECT_EQ(state().loadCount, 0);  // the pane stays as it was
}

TEST_F(QuickViewRunTest, AFolderGetsItsVolumeNameUnlessANewerRunStartedDuringTheWait) {
    dir("files/sub");
    writeFile(files() / "a.txt", "alpha");
    openWindow();
    for (const auto& [name, root] : {std::pair{"System", fs::path("/")}, std::pair{"Dateien", files()}}) {
        VolumeEntry volume;
        volume.name = name;
        volume.path = filekitcore::FSPath::local(root.string());
        volumes->list.push_back(volume);
    }
    cursorOn("sub");
    openQuickView();
    runToEnd();
    const auto* folder = std::get_if<preview::FolderInfo>(&state().plan->value);
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->volumeName, "Dateien");
    EXPECT_EQ(cardKind(), PreviewStateModel::Kind::folder);
    EXPECT_EQ(preview().previewHeadModel().typeText, "Ordner");

    // The outcome is stored, but a newer run started while the volumes were awaited.
    volumes->hold = true;
    window->schedulePreviewUpdate();
    advance(120ms);
    ASSERT_TRUE(pumpUntil([&] { return !volumes->waiting.empty(); }));
    const int shown = state().loadCount;
    EXPECT_EQ(state().entryName, "sub");
    ++state().generation;
    volumes->answer();
    pump();
    EXPECT_EQ(state().loadCount, shown);
}

// --- Presenting ---------------------------------------------------------------------------------

class QuickViewPresentTest : public QuickViewRunTest {
protected:
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    std::atomic<int> heads{0};
    // Whole-text loads that have returned.
    std::atomic<int> wholes{0};
    std::function<std::expected<preview::LoadedText, AnyError>(const filekitcore::FSPath&)> whole;

    // The real loaders; the whole text waits at the gate and may be replaced by `whole`.
    void seamThroughGate() {
        state().textLoaderSeam = PreviewTextLoaderSeam{
            [this](const filekitcore::FSPath& path) -> std::optional<preview::LoadedText> {
                ++heads;
                auto head = preview::TextLoader::loadHead(
                    path, *local, preview::TextInterpretation::verdict(filekitcore::TextEncodingVerdict::utf8),
                    preview::PreviewLimits::firstTextSliceBytes);
                return head && *head ? std::optional(**head) : std::nullopt;
            },
            [this](const filekitcore::FSPath& path) -> std::expected<preview::LoadedText, AnyError> {
                std::expected<preview::LoadedText, AnyError> result = std::unexpected(AnyError(filekitcore::CancellationError()));
                if (gate->pass()) {
                    result = whole ? whole(path)
                                   : preview::TextLoader::load(
                                         path, *local, preview::TextInterpretation::verdict(filekitcore::TextEncodingVerdict::utf8),
                                         preview::PreviewLimits::maxBytes, std::nullopt);
                }
                ++wholes;
                return result;
            }};
    }
    void startOn(const std::string& name) {
        cursorOn(name);
        openQuickView();
        advance(120ms);
    }
};

TEST_F(QuickViewPresentTest, OnlyUTF8TextsAboveFourMebibytesShowAFirstSliceBeforeTheWhole) {
    writeFile(files() / "exact.txt", textOfSize(4194304));
    writeFile(files() / "above.txt", textOfSize(4194305));
    openWindow();
    seamThroughGate();
    gate->open();
    startOn("exact.txt");
    ASSERT_TRUE(pumpUntil([&] { return state().loadCount == 1 && !state().task; }));
    EXPECT_EQ(heads, 0);
    EXPECT_FALSE(details().loadingRest);

    gate = std::make_shared<Gate>();
    cursorOn("above.txt");
    advance(120ms);
    waitForGate(*gate, 1);
    ASSERT_TRUE(pumpUntil([&] { return state().loadCount == 2; }));
    EXPECT_EQ(heads, 1);
    EXPECT_TRUE(details().loadingRest);
    EXPECT_EQ(std::get<PreviewDetails::Text>(details().body).bytes, 4194305);
    EXPECT_LE(view().textView().length(), preview::PreviewLimits::firstTextSliceBytes);
    EXPECT_FALSE(view().highlightRequest().has_value());
    EXPECT_EQ(preview().previewHeadModel().typeText, "Text");

    gate->open();
    ASSERT_TRUE(pumpUntil([&] { return !details().loadingRest; }));
    EXPECT_EQ(view().textView().length(), 4194305);
    EXPECT_EQ(state().loadCount, 2);
    EXPECT_EQ(std::get<PreviewDetails::Text>(details().body).lines, 65537);

    // The same text again, while it is on screen: whole at once.
    const int run = ++state().generation;
    window->present(*state().plan, run, preview());
    ASSERT_TRUE(pumpUntil([&] { return state().loadCount == 3; }));
    EXPECT_EQ(heads, 1);
}

TEST_F(QuickViewPresentTest, ALargeUTF16TextLoadsWholeAtOnce) {
    std::string utf16 = "\xFF\xFE";
    for (std::size_t i = 0; utf16.size() < 4194400; ++i) {
        utf16 += (i % 64 == 63) ? std::string("\n\0", 2) : std::string("a\0", 2);
    }
    writeFile(files() / "wide.txt", utf16);
    openWindow();
    seamThroughGate();
    gate->open();
    startOn("wide.txt");
    ASSERT_TRUE(pumpUntil([&] { return state().loadCount == 1 && !state().task; }));
    EXPECT_EQ(heads, 0);
    EXPECT_EQ(view().body(), PreviewView::Body::text);
}

TEST_F(QuickViewPresentTest, AChangedFileOrAFailedLoadReplacesTheSlice) {
    writeFile(files() / "big.txt", textOfSize(4194305));
    writeFile(files() / "bad.txt", textOfSize(4194305));
    openWindow();
    seamThroughGate();
    whole = [](const filekitcore::FSPath&) -> std::expected<preview::LoadedText, AnyError> {
        return preview::LoadedText{"changed meanwhile\n", 18, false, 1, false, 0};
    };
    startOn("big.txt");
    waitForGate(*gate, 1);
    ASSERT_TRUE(pumpUntil([&] { return state().loadCount == 1; }));
    gate->open();
    ASSERT_TRUE(pumpUntil([&] { return !state().task; }));
    EXPECT_EQ(view().textView().length(), 18);
    EXPECT_FALSE(details().loadingRest);
    EXPECT_EQ(state().loadCount, 1);

    gate = std::make_shared<Gate>();
    whole = [](const filekitcore::FSPath&) -> std::expected<preview::LoadedText, AnyError> {
        return std::unexpected(AnyError(filekitcore::PosixError(EACCES)));
    };
    cursorOn("bad.txt");
    advance(120ms);
    waitForGate(*gate, 1);
    ASSERT_TRUE(pumpUntil([&] { return state().loadCount == 2; }));
    EXPECT_EQ(view().body(), PreviewView::Body::text);
    gate->open();
    ASSERT_TRUE(pumpUntil([&] { return !state().task; }));
    EXPECT_EQ(state().plan, PreviewPlan::none(NoPreviewReason{NoPreviewReason::Unreadable{EACCES}}));
    EXPECT_EQ(cardKind(), PreviewStateModel::Kind::unreadable);
    EXPECT_EQ(preview().previewHeadModel().name, "bad.txt");
    EXPECT_EQ(preview().previewHeadModel().typeText, "");
    EXPECT_EQ(state().loadCount, 2);
}

TEST_F(QuickViewPresentTest, TheErrnoOfAFailedLoadNamesTheCard) {
    writeFile(files() / "a.txt", "alpha");
    openWindow();
    seamThroughGate();
    gate->open();
    const struct {
        AnyError error;
        std::int32_t code;
    } cases[] = {
        {filekitcore::PosixError(EACCES), EACCES},
        {preview::TextLoaderError{}, EILSEQ},
        {preview::RemoteCopyFailure::fileIsChanging(), EIO},
    };
    cursorOn("a.txt");
    openQuickView();
    for (const auto& c : cases) {
        whole = [error = c.error](const filekitcore::FSPath&) -> std::expected<preview::LoadedText, AnyError> {
            return std::unexpected(error);
        };
        runToEnd();
        EXPECT_EQ(state().plan, PreviewPlan::none(NoPreviewReason{NoPreviewReason::Unreadable{c.code}})) << c.code;
        window->schedulePreviewUpdate();
    }
}

TEST_F(QuickViewPresentTest, AHexPagerThatCannotOpenShowsItsErrno) {
    writeFile(files() / "blob.bin", std::string("\0\1\2\3", 4));
    openWindow();
    cursorOn("blob.bin");
    openQuickView();
    runToEnd();
    ASSERT_EQ(view().body(), PreviewView::Body::hex);
    EXPECT_EQ(preview().previewHeadModel().typeText, "Hex");
    // The item is deleted between planning and loading.
    const PreviewPlan plan = *state().plan;
    fs::remove(files() / "blob.bin");
    const int run = ++state().generation;
    window->present(plan, run, preview());
    ASSERT_TRUE(pumpUntil([&] { return cardKind() == PreviewStateModel::Kind::unreadable; }));
    EXPECT_EQ(state().plan, PreviewPlan::none(NoPreviewReason{NoPreviewReason::Unreadable{ENOENT}}));
}

TEST_F(QuickViewPresentTest, DelimitedTextBecomesATableOrFallsBackToTextWithTheReason) {
    writeFile(files() / "good.csv", "a,b,c\n1,2,3\n4,5,6\n");
    writeFile(files() / "quotes.csv", "a,b\n\"1,2\n3,4\n");
    writeFile(files() / "long.csv", "a,b\n" + std::string(70000, 'x') + ",1\n2,3\n");
    openWindow();
    cursorOn("good.csv");
    openQuickView();
    runToEnd();
    ASSERT_EQ(view().body(), PreviewView::Body::table);
    const auto& table = std::get<PreviewDetails::Table>(details().body);
    EXPECT_EQ(table.columns, 3);
    EXPECT_EQ(table.delimiter, preview::Delimiter::comma);
    EXPECT_EQ(preview().previewHeadModel().typeText, "Tabelle");
    EXPECT_EQ(window->currentPreviewRepresentation(), WindowMenuHost::PreviewRepresentation::table);

    for (const auto& [name, failure] : {std::pair{"quotes.csv", preview::DelimitedParseFailure::unbalancedQuotes},
                                        std::pair{"long.csv", preview::DelimitedParseFailure::inconsistentColumns}}) {
        cursorOn(name);
        runToEnd();
        EXPECT_EQ(view().body(), PreviewView::Body::text) << name;
        EXPECT_EQ(details().tableFallback, failure) << name;
        EXPECT_EQ(state().tableFailure, failure) << name;
        EXPECT_FALSE(preview().previewHeadModel().isDelimited) << name;
        EXPECT_EQ(window->currentPreviewRepresentation(), WindowMenuHost::PreviewRepresentation::text);
    }

    // A text cut at the read limit gives a table without a total.
    state().textLoaderSeam = PreviewTextLoaderSeam{
        nullptr, [](const filekitcore::FSPath&) -> std::expected<preview::LoadedText, AnyError> {
            return preview::LoadedText{"a,b\n1,2\n", 8, true, 2, false, 0};
        }};
    cursorOn("good.csv");
    runToEnd();
    ASSERT_EQ(view().body(), PreviewView::Body::table);
    EXPECT_EQ(std::get<PreviewDetails::Table>(details().body).totalRows, std::nullopt);
    EXPECT_TRUE(std::get<PreviewDetails::Table>(details().body).fileTruncated);
}

TEST_F(QuickViewPresentTest, ASupersededRunChangesNothingOnThePane) {
    writeFile(files() / "a.txt", "alpha");
    writeFile(files() / "b.txt", "beta");
    openWindow();
    seamThroughGate();
    startOn("a.txt");
    waitForGate(*gate, 1);
    whole = [](const filekitcore::FSPath&) -> std::expected<preview::LoadedText, AnyError> {
        return preview::LoadedText{"stale", 5, false, 1, false, 0};
    };
    // The cursor moves on while a.txt loads; the new run waits for its debounce.
    cursorOn("b.txt");
    const auto model = preview().previewHeadModel();
    gate->open();
    ASSERT_TRUE(pumpUntil([&] { return wholes == 1; }));
    pump();
    EXPECT_EQ(state().loadCount, 0);
    EXPECT_EQ(preview().previewHeadModel(), model);
    EXPECT_EQ(preview().previewDetails(), nullptr);
    whole = nullptr;
    runToEnd();
    EXPECT_EQ(view().textItem(), (files() / "b.txt").string());
}

TEST_F(QuickViewPresentTest, TheFinishedAppendOfAnOlderRunLeavesTheDetails) {
    writeFile(files() / "big.txt", textOfSize(4194305));
    openWindow();
    std::vector<std::function<void()>> slices;
    view().textSliceScheduler = [&](std::function<void()> work) { slices.push_back(std::move(work)); };
    seamThroughGate();
    gate->open();
    startOn("big.txt");
    ASSERT_TRUE(pumpUntil([&] { return !state().task && !slices.empty(); }));
    EXPECT_TRUE(details().loadingRest);
    ++state().generation;  // a newer run
    while (!slices.empty()) {
        auto work = std::move(slices.front());
        slices.erase(slices.begin());
        work();
        pump();
    }
    EXPECT_EQ(view().textView().length(), 4194305);
    EXPECT_TRUE(details().loadingRest);
}

TEST_F(QuickViewPresentTest, AnUnchangedPDFIsKeptAndReadAgainOnceTheViewDroppedIt) {
    writePDF((files() / "doc.pdf").string(), 2);
    settleAccessTime(files() / "doc.pdf");
    openWindow();
    cursorOn("doc.pdf");
    openQuickView();
    runToEnd();
    ASSERT_EQ(view().body(), PreviewView::Body::pdf);
    EXPECT_EQ(view().pdfDocumentAttemptCountForTesting, 1);
    EXPECT_TRUE(std::holds_alternative<PreviewDetails::QuickLook>(details().body));

    auto again = [&](const std::function<void()>& meanwhile) {
        const int shown = state().loadCount;
        const int run = ++state().generation;
        window->present(*state().plan, run, preview());
        meanwhile();
        ASSERT_TRUE(pumpUntil([&] { return state().loadCount == shown + 1; }));
    };
    again([] {});
    EXPECT_EQ(view().body(), PreviewView::Body::pdf);
    EXPECT_EQ(view().pdfDocumentAttemptCountForTesting, 1);

    // The loader was asked with the stamp on screen, then the view let the document go: the
    // answer "unchanged" is not enough, the file is read once more.
    again([&] {
        view().tearDownPDF(false);
        ASSERT_FALSE(view().pdfStampForReload((files() / "doc.pdf").string()).has_value());
    });
    EXPECT_EQ(view().body(), PreviewView::Body::pdf);
    EXPECT_EQ(view().pdfDocumentAttemptCountForTesting, 2);
}

TEST_F(QuickViewPresentTest, AnImageGoesToTheDocumentViewWithItsTypeAndSize) {
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(QString::fromStdString((files() / "red.png").string())));
    settleAccessTime(files() / "red.png");
    const auto size = static_cast<std::int64_t>(fs::file_size(files() / "red.png"));
    openWindow();
    cursorOn("red.png");
    openQuickView();
    runToEnd();
    EXPECT_EQ(view().body(), PreviewView::Body::quickLook);
    const auto& shown = std::get<PreviewDetails::QuickLook>(details().body);
    EXPECT_EQ(shown.bytes, size);
    EXPECT_EQ(shown.typeDescription, state().entryTypeText);
    EXPECT_TRUE(state().entryTypeText.has_value());
    EXPECT_EQ(window->currentPreviewRepresentation(), WindowMenuHost::PreviewRepresentation::none);
}

TEST_F(QuickViewPresentTest, TheFocusReturnsToThePreviewOnlyWhenItWasInside) {
    writeFile(files() / "a.txt", "alpha");
    writeFile(files() / "b.bin", std::string("\0\1", 2));
    openWindow();
    cursorOn("a.txt");
    openQuickView();
    runToEnd();
    // The keyboard stays in the source table.
    EXPECT_TRUE(table(PaneSide::left).hasFocus());

    preview().focus();
    ASSERT_TRUE(pumpUntil([&] { return view().focusSitsInside(); }));
    cursorOn("b.bin");
    runToEnd();
    EXPECT_EQ(view().body(), PreviewView::Body::hex);
    EXPECT_TRUE(view().focusSitsInside());
}

TEST_F(QuickViewPresentTest, ClosingTheWindowMidRunTouchesNothing) {
    writeFile(files() / "a.txt", "alpha");
    openWindow();
    seamThroughGate();
    startOn("a.txt");
    waitForGate(*gate, 1);
    window.reset();
    gate->open();
    ASSERT_TRUE(pumpUntil([&] { return wholes == 1; }));
    pump();
}

}  // namespace zorvik::paneui::testing::quickviewruns
