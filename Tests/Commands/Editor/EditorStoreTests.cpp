// The editor store on real panes over temp folders of the local disk: following the cursor,
// loading, the read-only rule, bindings, saving, leaving, and taking over or merging the version
// on disk.
#include "Commands/Editor/EditorStore.h"
#include "Commands/Editor/LineMerge.h"
#include "Commands/Editor/SaveLeftovers.h"
#include "Commands/Workspace/WorkspaceFixture.h"
#include "FileOps/Support/FaultyFileSystem.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <fstream>

namespace ZORVIK_UNITY_ID {

using namespace zorvik::commands;
using namespace zorvik::filekitcore;
using namespace zorvik::testsupport;
namespace fsys = std::filesystem;
using Field = EditorStore::Field;

std::string contents(const fsys::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
void write(const fsys::path& p, std::string_view s) { std::ofstream(p, std::ios::binary | std::ios::trunc) << s; }

// Reads of chosen files wait until the test opens their gate, or until the read is stopped.
class GatedFileSystem : public FaultyFileSystem {
public:
    // Keeps the inner backend alive for as long as threads of the panes may still call in.
    explicit GatedFileSystem(std::shared_ptr<FileSystem> inner)
        : FaultyFileSystem(*inner), keep_(inner), inner_(*inner) {}

    void hold(const std::string& name) {
        std::lock_guard lock(mutex_);
        held_.insert(name);
    }
    void release() {
        std::lock_guard lock(mutex_);
        held_.clear();
        heldLinks_.clear();
        changed_.notify_all();
    }
    // Waits (bounded) until a read of `name` waits at its gate.
    bool waitingAt(const std::string& name) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return waiting_.contains(name); });
    }
    int reads(const std::string& name) {
        std::lock_guard lock(mutex_);
        return reads_[name];
    }
    int stoppedReads() {
        std::lock_guard lock(mutex_);
        return stopped_;
    }

    BlockStream readContents(const FSPath& file) override {
        const std::string name = file.lastComponent().value_or("");
        {
            std::unique_lock lock(mutex_);
            ++reads_[name];
            ++inside_;
            struct Leave {
                GatedFileSystem& fs;
                ~Leave() {
                    --fs.inside_;
                    fs.changed_.notify_all();
                }
            } leave{*this};
            if (held_.contains(name)) {
                waiting_.insert(name);
                changed_.notify_all();
                const bool opened = changed_.wait(lock, TaskContext::current().stopToken(),
                                                  [&] { return !held_.contains(name); });
                waiting_.erase(name);
                if (!opened) {
                    ++stopped_;
                    return BlockStream::failed(AnyError(CancellationError()));
                }
            }
            return inner_.readContents(file);
        }
    }
    FSResult<FileOwnership> ownership(const FSPath& path) override {
        if (fault)
            if (auto e = fault("ownership", path)) return std::unexpected(*e);
        return inner_.ownership(path);
    }
    // Resolving a held link waits, as on a hung network mount, until released or stopped
    // (bounded, so that a store resolving on its main thread fails the test instead of hanging it).
    void holdResolution(const std::string& name) {
        std::lock_guard lock(mutex_);
        heldLinks_.insert(name);
    }
    FSResult<FSPath> resolvedPath(const FSPath& path) override {
        const std::string name = path.lastComponent().value_or("");
        {
            std::unique_lock lock(mutex_);
            ++inside_;
            if (heldLinks_.contains(name)) {
                waiting_.insert(name);
                changed_.notify_all();
                changed_.wait_for(lock, TaskContext::current().stopToken(), std::chrono::seconds(10),
                                  [&] { return !heldLinks_.contains(name); });
                waiting_.erase(name);
            }
            auto resolved = inner_.resolvedPath(path);
            --inside_;
            changed_.notify_all();
            return resolved;
        }
    }
    // Waits (bounded) until no read or resolution waits at a gate any more.
    void quiesce() {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(10), [&] { return inside_ == 0; });
    }
    FSResult<FileOwnership> adoptMetadata(const FSPath& from, const FSPath& onto) override {
        return inner_.adoptMetadata(from, onto);
    }
    FSResult<void> flushTemp(const FSPath& temp, Durability durability) override { return inner_.flushTemp(temp, durability); }
    FSResult<std::vector<std::uint8_t>> readLink(const FSPath& path) override { return inner_.readLink(path); }

private:
    std::shared_ptr<FileSystem> keep_;
    FileSystem& inner_;
    std::mutex mutex_;
    std::condition_variable_any changed_;
    std::set<std::string> held_;
    std::set<std::string> heldLinks_;
    std::set<std::string> waiting_;
    int inside_ = 0;
    std::map<std::string, int> reads_;
    int stopped_ = 0;
};

// Keeps every question until the test answers it.
class ScriptedPrompter : public EditorPrompting {
public:
    std::vector<std::string> asked;  // the kind of every question, in order
    std::function<void(DirtyChoice)> unsaved;
    std::function<void(bool)> takeTheirs;
    std::function<void(bool)> hardLink;
    std::function<void(ConflictDecision)> conflict;
    std::optional<LoadedFile> conflictTheirs;
    std::function<void(SaveRefusalAction)> reported;
    std::vector<SaveRefusal> refusals;
    std::vector<std::set<SaveRefusalAction>> offers;
    std::function<void(std::optional<FSPath>)> destination;
    std::vector<FSPath> suggestions;
    int comparisonsClosed = 0;

    void askUnsaved(const std::string& name, std::function<void(DirtyChoice)> answer) override {
        asked.push_back("unsaved " + name);
        unsaved = std::move(answer);
    }
    void confirmTakeTheirs(const std::string&, std::function<void(bool)> answer) override {
        asked.push_back("takeTheirs");
        takeTheirs = std::move(answer);
    }
    void confirmHardLinkSplit(const std::string&, std::function<void(bool)> answer) override {
        asked.push_back("hardLink");
        hardLink = std::move(answer);
    }
    void showConflict(const std::string&, const LoadedFile* theirs, const EditorTextFormat&,
                      std::function<void(ConflictDecision)> answer) override {
        asked.push_back("conflict");
        conflictTheirs = theirs ? std::optional(*theirs) : std::nullopt;
        conflict = std::move(answer);
    }
    void report(const SaveRefusal& refusal, const std::string&, const std::set<SaveRefusalAction>& offering,
                std::function<void(SaveRefusalAction)> answer) override {
        asked.push_back("report");
        refusals.push_back(refusal);
        offers.push_back(offering);
        reported = std::move(answer);
    }
    void chooseCopyDestination(const FSPath& suggested, std::function<void(std::optional<FSPath>)> answer) override {
        asked.push_back("destination");
        suggestions.push_back(suggested);
        destination = std::move(answer);
    }
    void cancelOpenComparison() override {
        ++comparisonsClosed;
        if (conflict) std::exchange(conflict, nullptr)(ConflictDecision::cancel());
    }
};

class EditorStoreTest : public WorkspaceFixture {
protected:
    std::shared_ptr<GatedFileSystem> gated = std::make_shared<GatedFileSystem>(local);
    std::shared_ptr<EditorStore> editor;
    std::shared_ptr<ScriptedPrompter> prompter = std::make_shared<ScriptedPrompter>();
    std::string viewText;  // the view's text
    std::int64_t viewLoad = 0;
    std::vector<Field> told;
    Subscription watch;

    void SetUp() override {
        fileSystem = gated;
        dir("left");
        dir("right");
    }
    ~EditorStoreTest() override {
        gated->release();
        gated->quiesce();
        watch.cancel();
        if (editor) {
            editor->liveText = nullptr;
            editor.reset();
        }
        queue.drain();
    }

    // Builds the workspace over the folder "left" and an editor whose view takes every loaded text.
    void start() {
        build(folder("left"), folder("right"));
        editor = EditorStore::make(std::make_shared<SaveLeftovers>(), queue, workers);
        editor->prompter = prompter;
        editor->liveText = [this] { return viewText; };
        editor->shownLoadID = [this] { return viewLoad; };
        editor->replaceText = [this](const std::string& text) { viewText = text; };
        watch = editor->observe([this](Field f) {
            told.push_back(f);
            // A clean view fills itself from each newly presented document.
            if (editor->state() == EditorLoadState::ready() && editor->loadID() != viewLoad && !editor->isDirty()) {
                viewText = editor->baseText();
                viewLoad = editor->loadID();
            }
        });
    }
    PaneStore& pane() { return store->left(); }
    void refresh() {
        bool done = false;
        pane().refresh();
        pane().awaitListingSettled([&] { done = true; });
        ASSERT_TRUE(pumpUntil([&] { return done; }));
    }
    FileItem item(const std::string& name) {
        auto found = entry(pane(), name);
        EXPECT_TRUE(found) << name;
        return found.value_or(FileItem{});
    }
    // Starts following; the flag turns true when the store settled.
    std::shared_ptr<bool> followLater(const std::optional<std::string>& name) {
        auto done = std::make_shared<bool>(false);
        std::optional<FileItem> on;
        if (name) on = item(*name);
        if (on) pane().setCursor(CursorRow::item(on->id));
        editor->follow(on, pane(), [done] { *done = true; });
        return done;
    }
    void follow(const std::optional<std::string>& name) {
        auto done = followLater(name);
        ASSERT_TRUE(pumpUntil([&] { return *done; }));
    }
    // Types into the view.
    void type(std::string text) {
        viewText = std::move(text);
        editor->setDirty(viewText != editor->baseText());
    }
    std::optional<bool> saveNow() {
        auto result = std::make_shared<std::optional<bool>>();
        prompter->asked.clear();
        editor->save([result](bool saved) { *result = saved; });
        EXPECT_TRUE(pumpUntil([&] { return result->has_value() || !prompter->asked.empty(); }));
        return *result;
    }
    FSPath at(const std::string& name) { return folder("left").appending(name); }
    fsys::path file(const std::string& name) { return temp.path() / "left" / name; }
};

// MARK: - Following

TEST_F(EditorStoreTest, EntriesTheEditorDoesNotOpenGetTheirCards) {
    write(file("notes.txt"), "hello\n");
    write(file(".zorv-0123456789abcdef.tmp"), "x");
    fsys::create_directory(file("folder"));
    ASSERT_EQ(::mkfifo(file("pipe").c_str(), 0644), 0);
    fsys::create_symlink("missing", file("dangling"));
    fsys::create_symlink("folder", file("toFolder"));
    fsys::create_symlink("pipe", file("toPipe"));
    fsys::create_symlink("notes.txt", file("toNotes"));
    start();

    struct Case {
        const char* name;
        const char* card;
    };
    const Case cases[] = {
        {".zorv-0123456789abcdef.tmp", "Interne Dateien von Zorvik öffnet der Editor nicht."},
        {"folder", "Ordner lassen sich nicht im Editor öffnen."},
        {"pipe", "Dieser Eintrag ist keine Datei."},
        {"dangling", "Das Ziel des Verweises gibt es nicht mehr."},
        {"toFolder", "Ordner lassen sich nicht im Editor öffnen."},
        {"toPipe", "Die Datei lässt sich nicht lesen."},
    };
    for (const Case& c : cases) {
        const std::int64_t before = editor->loadID();
        follow(c.name);
        EXPECT_EQ(editor->state(), EditorLoadState::empty(c.card)) << c.name;
        EXPECT_EQ(editor->cardEntry(), at(c.name)) << c.name;
        EXPECT_EQ(editor->path(), std::nullopt) << c.name;
        EXPECT_EQ(editor->loadID(), before + 1) << c.name;
    }

    // A link is read at its target and shown under its own path.
    follow("toNotes");
    EXPECT_EQ(editor->state(), EditorLoadState::ready());
    EXPECT_EQ(editor->path(), at("toNotes"));
    EXPECT_EQ(editor->baseText(), "hello\n");

    follow(std::nullopt);
    EXPECT_EQ(editor->state(), EditorLoadState::empty("Keine Datei unter dem Cursor."));
    EXPECT_EQ(editor->path(), std::nullopt);
    EXPECT_EQ(editor->cardEntry(), std::nullopt);
}

TEST_F(EditorStoreTest, LinksAreResolvedOffTheMainThread) {
    write(file("notes.txt"), "hello\n");
    fsys::create_symlink("notes.txt", file("toNotes"));
    start();
    gated->holdResolution("toNotes");
    auto done = followLater("toNotes");
    // Following returned while the resolution hangs: the window stays responsive.
    EXPECT_FALSE(*done);
    EXPECT_EQ(editor->state(), EditorLoadState::loading());
    EXPECT_TRUE(gated->waitingAt("toNotes"));
    gated->release();
    ASSERT_TRUE(pumpUntil([&] { return *done; }));
    EXPECT_EQ(editor->baseText(), "hello\n");
    EXPECT_EQ(editor->path(), at("toNotes"));
}

TEST_F(EditorStoreTest, SizeLimitRefusesByTheListedSizeWithoutReading) {
    for (auto [name, size] : {std::pair{"big", EditorStore::sizeLimit + 1}, std::pair{"limit", EditorStore::sizeLimit}}) {
        write(file(name), "");
        fsys::resize_file(file(name), static_cast<std::uintmax_t>(size));
    }
    start();
    follow("big");
    EXPECT_EQ(editor->state(), EditorLoadState::refused(EditorLoadRefusal::tooLarge(20'000'001)));
    EXPECT_EQ(gated->reads("big"), 0);
    // One byte less is read (and then found to be no text).
    follow("limit");
    EXPECT_EQ(gated->reads("limit"), 1);
    EXPECT_EQ(editor->state(), EditorLoadState::refused(EditorLoadRefusal::binary()));
}

TEST_F(EditorStoreTest, BurstsOfRequestsCancelOlderLoadsAndComeBackToTheShownFile) {
    for (auto name : {"a", "b", "c"}) write(file(name), std::string(name) + "\n");
    start();
    follow("a");
    ASSERT_EQ(editor->baseText(), "a\n");
    const std::int64_t shown = editor->loadID();

    // Back to the shown file while b loads: b's read is stopped, a stays, nothing new is presented.
    gated->hold("b");
    auto toB = followLater("b");
    ASSERT_TRUE(gated->waitingAt("b"));
    queue.drain();
    EXPECT_EQ(editor->state(), EditorLoadState::loading());
    EXPECT_EQ(editor->loadingPath(), at("b"));
    // A second request for the entry being loaded changes nothing.
    auto again = followLater("b");
    EXPECT_TRUE(*again);
    EXPECT_EQ(editor->loadingPath(), at("b"));

    follow("a");
    EXPECT_TRUE(*toB);
    EXPECT_EQ(editor->state(), EditorLoadState::ready());
    EXPECT_FALSE(editor->isLoading());
    ASSERT_TRUE(pumpUntil([&] { return gated->stoppedReads() == 1; }));
    queue.drain();
    EXPECT_EQ(editor->loadID(), shown);
    EXPECT_EQ(editor->baseText(), "a\n");

    // On to c while b loads: b's result never arrives, c is shown.
    auto toB2 = followLater("b");
    ASSERT_TRUE(gated->waitingAt("b"));
    follow("c");
    EXPECT_TRUE(*toB2);
    EXPECT_EQ(editor->path(), at("c"));
    EXPECT_EQ(editor->baseText(), "c\n");
    gated->release();
    queue.drain();
    EXPECT_EQ(editor->path(), at("c"));
}

TEST_F(EditorStoreTest, TypingWhileALoadRunsDropsTheLoad) {
    for (auto name : {"a", "b"}) write(file(name), std::string(name) + "\n");
    start();
    follow("a");
    gated->hold("b");
    // The view of a is dirty before b arrives: following b asks first, so type through the view
    // while b's load is already under way.
    auto toB = followLater("b");
    ASSERT_TRUE(gated->waitingAt("b"));
    type("a changed\n");
    gated->release();
    ASSERT_TRUE(pumpUntil([&] { return *toB; }));
    EXPECT_EQ(editor->state(), EditorLoadState::ready());
    EXPECT_EQ(editor->path(), at("a"));
    EXPECT_TRUE(editor->isDirty());
}

TEST_F(EditorStoreTest, LeavingDirtyTextAsksOnceAndStayingPutsTheCursorBack) {
    for (auto name : {"a", "b", "c"}) write(file(name), std::string(name) + "\n");
    fsys::create_directory(file("sub"));
    write(file("sub/d"), "d\n");
    start();
    follow("a");
    type("mine\n");

    auto toB = followLater("b");
    ASSERT_EQ(prompter->asked, std::vector<std::string>{"unsaved a"});
    // A cursor move while the question is open is ignored.
    auto toC = followLater("c");
    EXPECT_TRUE(*toC);
    EXPECT_EQ(prompter->asked.size(), 1u);
    std::exchange(prompter->unsaved, nullptr)(DirtyChoice::cancel);
    ASSERT_TRUE(pumpUntil([&] { return *toB; }));
    EXPECT_EQ(cursorName(pane()), "a");
    EXPECT_FALSE(editor->holdsFollow());
    EXPECT_TRUE(editor->isDirty());

    // From another folder the pane goes back to the file's folder with the cursor on it.
    pane().navigate(folder("left").appending("sub"));
    ASSERT_TRUE(pumpUntil([&] { return !pane().pane().listing.isLoading(); }));
    auto toD = followLater("d");
    ASSERT_TRUE(prompter->unsaved);
    std::exchange(prompter->unsaved, nullptr)(DirtyChoice::cancel);
    ASSERT_TRUE(pumpUntil([&] { return *toD && cursorName(pane()) == "a"; }));
    EXPECT_EQ(pane().pane().location.path, folder("left"));

    // Discarding goes on to the entry.
    auto toB3 = followLater("b");
    std::exchange(prompter->unsaved, nullptr)(DirtyChoice::discard);
    ASSERT_TRUE(pumpUntil([&] { return *toB3; }));
    EXPECT_EQ(editor->path(), at("b"));
    EXPECT_FALSE(editor->isDirty());
}

TEST_F(EditorStoreTest, ATabSwitchAsksWithItsWayAndStayingSelectsTheAnchorTab) {
    write(file("a"), "a\n");
    start();
    follow("a");
    ASSERT_EQ(editor->anchorTabID(), pane().activeTabID());
    type("mine\n");

    pane().openTab(folder("right"));
    ASSERT_TRUE(pumpUntil([&] { return !pane().pane().listing.isLoading(); }));
    ASSERT_NE(pane().activeTabID(), *editor->anchorTabID());
    auto done = std::make_shared<bool>(false);
    editor->follow(std::nullopt, pane(), [done] { *done = true; });
    ASSERT_TRUE(prompter->unsaved);
    std::exchange(prompter->unsaved, nullptr)(DirtyChoice::cancel);
    ASSERT_TRUE(pumpUntil([&] { return *done; }));
    EXPECT_EQ(pane().activeTabID(), *editor->anchorTabID());
    EXPECT_EQ(cursorName(pane()), "a");

    // With the anchor tab closed the cursor stays and following resumes.
    editor->adoptAnchorTab(Uuid::random());
    auto again = std::make_shared<bool>(false);
    editor->follow(std::nullopt, pane(), [again] { *again = true; });
    std::exchange(prompter->unsaved, nullptr)(DirtyChoice::cancel);
    ASSERT_TRUE(pumpUntil([&] { return *again; }));
    EXPECT_FALSE(editor->holdsFollow());
}

TEST_F(EditorStoreTest, HoldsSuspendFollowing) {
    for (auto name : {"a", "b"}) write(file(name), std::string(name) + "\n");
    start();
    editor->holdFollowing();
    follow("a");
    EXPECT_EQ(editor->loadID(), 0);
    editor->holdFollowing(at("a"));
    follow("a");
    EXPECT_EQ(editor->loadID(), 0);
    EXPECT_TRUE(editor->holdsFollow());
    follow("b");
    EXPECT_FALSE(editor->holdsFollow());
    EXPECT_EQ(editor->path(), at("b"));
    editor->holdFollowing(std::nullopt);
    follow(std::nullopt);
    EXPECT_EQ(editor->path(), at("b"));
    follow("a");
    EXPECT_EQ(editor->path(), at("a"));
}

TEST_F(EditorStoreTest, BindingsKeepTheLastFourAndADirtyViewTakesItsOwnBack) {
    // Texts longer than a string holds without a buffer of its own.
    for (auto name : {"1", "2", "3", "4", "5", "6"}) write(file(name), std::string("the text of file ") + name + "\n");
    start();
    for (auto name : {"1", "2", "3", "4", "5", "6"}) follow(name);
    EXPECT_EQ(editor->loadID(), 6);
    EXPECT_EQ(editor->bindingIDs(), (std::vector<std::int64_t>{3, 4, 5, 6}));

    // The view still shows load 5 when the user types: the store goes back to it first.
    viewLoad = 5;
    viewText = "text 5 and more\n";
    editor->setDirty(true);
    EXPECT_EQ(editor->loadID(), 5);
    EXPECT_EQ(editor->path(), at("5"));
    EXPECT_EQ(editor->baseText(), "the text of file 5\n");
    EXPECT_TRUE(editor->isDirty());
    // Clean again never restores.
    viewLoad = 6;
    editor->setDirty(false);
    EXPECT_EQ(editor->loadID(), 5);
}

TEST_F(EditorStoreTest, ObserversHearOnlyRealChangesAndFsAlways) {
    for (auto name : {"a", "b"}) write(file(name), "same\n");
    start();
    follow("a");
    told.clear();
    follow("b");
    // Same text, format and (no) card: those are not announced again.
    EXPECT_EQ(std::count(told.begin(), told.end(), Field::baseText), 0);
    EXPECT_EQ(std::count(told.begin(), told.end(), Field::format), 0);
    EXPECT_EQ(std::count(told.begin(), told.end(), Field::cardEntry), 0);
    EXPECT_EQ(std::count(told.begin(), told.end(), Field::fs), 1);
    EXPECT_EQ(std::count(told.begin(), told.end(), Field::loadID), 1);
    EXPECT_EQ(std::count(told.begin(), told.end(), Field::path), 1);
    told.clear();
    editor->setDirty(false);
    editor->clearRecoveredText();
    EXPECT_TRUE(told.empty());
}

TEST_F(EditorStoreTest, ReadOnlyRuleFollowsTabProtectionConnectionAndClosing) {
    write(file("a"), "a\n");
    start();
    follow("a");
    EXPECT_EQ(editor->readOnly(), std::nullopt);
    pane().toggleWriteProtection(pane().activeTabID());
    follow("a");
    EXPECT_EQ(editor->readOnly(), EditorReadOnlyReason::protectedTab);
    EXPECT_EQ(editor->fileLock(), std::nullopt);
    pane().toggleWriteProtection(pane().activeTabID());
    follow("a");
    EXPECT_EQ(editor->readOnly(), std::nullopt);

    editor->setTearingDown(true);
    editor->applyReadOnly(EditorReadOnlyReason::notWritable);
    EXPECT_EQ(editor->readOnly(), EditorReadOnlyReason::closing);
}

// MARK: - Loading outcomes

// Reads of every outcome through the worker function itself.
TEST_F(EditorStoreTest, ReadForEditorOutcomes) {
    write(file("text"), "one\r\ntwo\r\n");
    write(file("bin"), std::string("a\0b", 3));
    start();
    EditorStore::LoginCache cache;
    auto read = [&](const std::string& name, FileKind kind = FileKind::file) {
        return EditorStore::readForEditor(gated, at(name), at(name), kind, cache, TaskContext::makeRoot());
    };
    auto text = read("text");
    ASSERT_EQ(text.kind, EditorStore::LoadOutcome::Kind::loaded);
    EXPECT_EQ(text.format.dominantEnding, LineEnding::crlf);
    EXPECT_TRUE(text.identity);
    EXPECT_FALSE(text.noAtomicRename);
    EXPECT_EQ(text.login, std::nullopt);
    EXPECT_EQ(read("bin").refusal, EditorLoadRefusal::binary());
    EXPECT_EQ(read("gone").text, "Die Datei lässt sich nicht lesen.");
    EXPECT_EQ(read("gone", FileKind::symlink).text, "Das Ziel des Verweises gibt es nicht mehr.");

    // A stop before the read gives cancelled.
    auto stopped = TaskContext::makeRoot();
    stopped.requestStop();
    EXPECT_EQ(EditorStore::readForEditor(gated, at("text"), at("text"), FileKind::file, cache, stopped).kind,
              EditorStore::LoadOutcome::Kind::cancelled);

    // Errnos decide: ETIMEDOUT is unresponsive, ENOTSUP falls back to a plain read without identity.
    gated->fault = [](std::string_view call, const FSPath&) -> std::optional<AnyError> {
        if (call == "ownership") return AnyError(PosixError(ETIMEDOUT));
        return std::nullopt;
    };
    EXPECT_EQ(read("text").refusal, EditorLoadRefusal::unresponsive());
    gated->fault = [](std::string_view call, const FSPath&) -> std::optional<AnyError> {
        if (call == "ownership") return AnyError(PosixError(ENOTSUP));
        return std::nullopt;
    };
    auto fallback = read("text");
    ASSERT_EQ(fallback.kind, EditorStore::LoadOutcome::Kind::loaded);
    EXPECT_EQ(fallback.identity, std::nullopt);
    gated->fault = nullptr;
}

TEST_F(EditorStoreTest, CappedReadStopsOneBytePastTheLimit) {
    write(file("f"), std::string(100, 'x'));
    start();
    auto capped = EditorStore::readCapped(*gated, at("f"), 41, TaskContext::makeRoot());
    ASSERT_TRUE(capped);
    EXPECT_EQ(capped->size(), 41u);
    auto all = EditorStore::readCapped(*gated, at("f"), 1000, TaskContext::makeRoot());
    ASSERT_TRUE(all);
    EXPECT_EQ(all->size(), 100u);
    auto stopped = TaskContext::makeRoot();
    stopped.requestStop();
    auto none = EditorStore::readCapped(*gated, at("f"), 1000, stopped);
    ASSERT_FALSE(none);
    EXPECT_TRUE(none.error().isCancellation());
}

TEST(EditorStoreTables, SaveRefusalOfEveryReadOnlyReason) {
    EXPECT_EQ(EditorStore::refusal(EditorReadOnlyReason::protectedTab),
              Refusals::failed("Der Tab ist schreibgeschützt. Nichts wurde gesichert."));
    EXPECT_EQ(EditorStore::refusal(EditorReadOnlyReason::notWritable), Refusals::notWritable());
    EXPECT_EQ(EditorStore::refusal(EditorReadOnlyReason::noAtomicRename), Refusals::noAtomicRename());
    EXPECT_EQ(EditorStore::refusal(EditorReadOnlyReason::disconnected), Refusals::disconnected(std::nullopt));
    EXPECT_EQ(EditorStore::refusal(EditorReadOnlyReason::closing),
              Refusals::failed("Der Editor wird geschlossen. Nichts wurde gesichert."));
}

// MARK: - Saving

TEST_F(EditorStoreTest, SavingWritesTheTextAndTypingDuringTheSaveStaysUnsaved) {
    write(file("a"), "one\r\ntwo\r\n");
    start();
    follow("a");
    ASSERT_EQ(editor->baseText(), "one\r\ntwo\r\n");
    EXPECT_EQ(saveNow(), true);  // clean: nothing to do
    EXPECT_TRUE(prompter->asked.empty());

    type("one\r\nthree\r\n");
    int marked = 0;
    editor->markSaved = [&] { ++marked; };
    auto first = std::make_shared<std::optional<bool>>();
    auto second = std::make_shared<std::optional<bool>>();
    editor->save([first](bool ok) { *first = ok; });
    editor->save([second](bool ok) { *second = ok; });
    ASSERT_TRUE(pumpUntil([&] { return second->has_value(); }));
    EXPECT_EQ(*first, true);
    EXPECT_EQ(*second, true);
    EXPECT_EQ(contents(file("a")), "one\r\nthree\r\n");
    EXPECT_FALSE(editor->isDirty());
    EXPECT_EQ(marked, 1);
    EXPECT_EQ(editor->baseText(), "one\r\nthree\r\n");

    // The view changes while the save is on its way: the file has the earlier text, still dirty.
    type("four\n");
    auto third = std::make_shared<std::optional<bool>>();
    editor->save([third](bool ok) { *third = ok; });
    viewText = "four and five\n";
    ASSERT_TRUE(pumpUntil([&] { return third->has_value(); }));
    EXPECT_EQ(*third, true);
    EXPECT_EQ(contents(file("a")), "four\n");
    EXPECT_EQ(editor->baseText(), "four\n");
    EXPECT_TRUE(editor->isDirty());
}

TEST_F(EditorStoreTest, ConflictAsksAndSaveMineOverwritesOrRecreates) {
    write(file("a"), "a\n");
    start();
    follow("a");
    type("mine\n");
    write(file("a"), "theirs\n");
    EXPECT_EQ(saveNow(), std::nullopt);
    ASSERT_EQ(prompter->asked, std::vector<std::string>{"conflict"});
    ASSERT_TRUE(prompter->conflictTheirs);
    // A save while the question is open is refused at once.
    EXPECT_TRUE(editor->awaitingDecision());
    std::optional<bool> refused;
    editor->save([&](bool ok) { refused = ok; });
    EXPECT_EQ(refused, false);

    std::exchange(prompter->conflict, nullptr)({ConflictDecision::Kind::saveMine, {}});
    ASSERT_TRUE(pumpUntil([&] { return !editor->isDirty(); }));
    EXPECT_EQ(contents(file("a")), "mine\n");

    // Deleted since: saving anyway creates it again.
    type("again\n");
    fsys::remove(file("a"));
    prompter->asked.clear();
    EXPECT_EQ(saveNow(), std::nullopt);
    ASSERT_EQ(prompter->asked, std::vector<std::string>{"conflict"});
    EXPECT_FALSE(prompter->conflictTheirs);
    std::exchange(prompter->conflict, nullptr)({ConflictDecision::Kind::saveMine, {}});
    ASSERT_TRUE(pumpUntil([&] { return !editor->isDirty(); }));
    EXPECT_EQ(contents(file("a")), "again\n");
}

TEST_F(EditorStoreTest, TakeTheirsDeclinedChangesNothingAndAcceptedTakesTheVersionOnDisk) {
    write(file("a"), "a\n");
    start();
    follow("a");
    type("mine\n");
    write(file("a"), "theirs\n");
    auto result = std::make_shared<std::optional<bool>>();
    editor->save([result](bool ok) { *result = ok; });
    ASSERT_TRUE(pumpUntil([&] { return static_cast<bool>(prompter->conflict); }));
    std::exchange(prompter->conflict, nullptr)({ConflictDecision::Kind::takeTheirs, {}});
    ASSERT_TRUE(prompter->takeTheirs);
    std::exchange(prompter->takeTheirs, nullptr)(false);
    ASSERT_TRUE(pumpUntil([&] { return result->has_value(); }));
    EXPECT_EQ(*result, false);
    EXPECT_EQ(prompter->asked, (std::vector<std::string>{"conflict", "takeTheirs"}));
    EXPECT_TRUE(editor->isDirty());
    EXPECT_EQ(editor->baseText(), "a\n");

    result->reset();
    editor->save([result](bool ok) { *result = ok; });
    ASSERT_TRUE(pumpUntil([&] { return static_cast<bool>(prompter->conflict); }));
    std::exchange(prompter->conflict, nullptr)({ConflictDecision::Kind::takeTheirs, {}});
    const std::int64_t before = editor->loadID();
    std::exchange(prompter->takeTheirs, nullptr)(true);
    ASSERT_TRUE(pumpUntil([&] { return result->has_value(); }));
    EXPECT_EQ(*result, false);
    EXPECT_FALSE(editor->isDirty());
    EXPECT_EQ(editor->baseText(), "theirs\n");
    EXPECT_EQ(editor->loadID(), before + 1);
    EXPECT_EQ(viewText, "theirs\n");
    EXPECT_EQ(contents(file("a")), "theirs\n");
}

TEST_F(EditorStoreTest, MergedTextOpensOverTheFileWithUndoAndRedo) {
    write(file("a"), "a\nb\n");
    start();
    follow("a");
    type("a\nmine\n");
    write(file("a"), "theirs\nb\n");
    std::function<void()> undo, redo;
    editor->registerMergeUndo = [&](std::function<void()> u, std::function<void()> r) {
        undo = std::move(u);
        redo = std::move(r);
    };
    auto result = std::make_shared<std::optional<bool>>();
    editor->save([result](bool ok) { *result = ok; });
    ASSERT_TRUE(pumpUntil([&] { return static_cast<bool>(prompter->conflict); }));
    const auto theirs = *prompter->conflictTheirs;
    std::exchange(prompter->conflict, nullptr)({ConflictDecision::Kind::merged, "theirs\nmine\n"});
    ASSERT_TRUE(pumpUntil([&] { return result->has_value(); }));
    EXPECT_EQ(*result, false);
    EXPECT_EQ(viewText, "theirs\nmine\n");
    EXPECT_EQ(editor->baseText(), "theirs\nb\n");
    EXPECT_EQ(editor->identity(), theirs.identity);
    ASSERT_TRUE(undo && redo);
    undo();
    EXPECT_EQ(editor->baseText(), "a\nb\n");
    redo();
    EXPECT_EQ(editor->baseText(), "theirs\nb\n");
    // The next save writes over exactly that version.
    EXPECT_EQ(saveNow(), true);
    EXPECT_EQ(contents(file("a")), "theirs\nmine\n");
}

TEST_F(EditorStoreTest, AViewRefusingTheMergedTextIsReportedAndAskedAgain) {
    write(file("a"), "a\n");
    start();
    follow("a");
    type("mine\n");
    write(file("a"), "theirs\n");
    editor->replaceText = [](const std::string&) {};  // keeps its text
    auto result = std::make_shared<std::optional<bool>>();
    editor->save([result](bool ok) { *result = ok; });
    ASSERT_TRUE(pumpUntil([&] { return static_cast<bool>(prompter->conflict); }));
    std::exchange(prompter->conflict, nullptr)({ConflictDecision::Kind::merged, "merged\n"});
    ASSERT_EQ(prompter->refusals.size(), 1u);
    EXPECT_EQ(prompter->refusals[0],
              Refusals::failed("Der Text im Editor ließ sich nicht ersetzen. Die Mischung wurde nicht übernommen."));
    EXPECT_TRUE(prompter->offers[0].empty());
    std::exchange(prompter->reported, nullptr)(SaveRefusalAction::retry);
    ASSERT_TRUE(static_cast<bool>(prompter->conflict));  // asked again
    std::exchange(prompter->conflict, nullptr)(ConflictDecision::cancel());
    ASSERT_TRUE(pumpUntil([&] { return result->has_value(); }));
    EXPECT_EQ(*result, false);
    EXPECT_EQ(editor->baseText(), "a\n");
}

TEST_F(EditorStoreTest, HardLinksAreSplitOnlyAfterConfirmation) {
    write(file("a"), "a\n");
    ASSERT_EQ(::link(file("a").c_str(), file("twin").c_str()), 0);
    start();
    follow("a");
    type("mine\n");
    EXPECT_EQ(saveNow(), std::nullopt);
    ASSERT_EQ(prompter->asked, std::vector<std::string>{"hardLink"});
    auto result = std::make_shared<std::optional<bool>>();
    // Declined: false, no report.
    std::exchange(prompter->hardLink, nullptr)(false);
    queue.drain();
    EXPECT_EQ(prompter->asked.size(), 1u);
    EXPECT_TRUE(editor->isDirty());
    editor->save([result](bool ok) { *result = ok; });
    ASSERT_TRUE(pumpUntil([&] { return static_cast<bool>(prompter->hardLink); }));
    std::exchange(prompter->hardLink, nullptr)(true);
    ASSERT_TRUE(pumpUntil([&] { return result->has_value(); }));
    EXPECT_EQ(*result, true);
    EXPECT_EQ(contents(file("a")), "mine\n");
    EXPECT_EQ(contents(file("twin")), "a\n");
}

TEST_F(EditorStoreTest, ReadOnlyAndRefusedSavesReportWithTheirOffers) {
    write(file("a"), "a\n");
    start();
    follow("a");
    type("mine\n");
    pane().toggleWriteProtection(pane().activeTabID());
    follow("a");
    ASSERT_EQ(editor->readOnly(), EditorReadOnlyReason::protectedTab);
    EXPECT_EQ(saveNow(), std::nullopt);
    ASSERT_EQ(prompter->refusals.size(), 1u);
    EXPECT_EQ(prompter->refusals[0], Refusals::failed("Der Tab ist schreibgeschützt. Nichts wurde gesichert."));
    EXPECT_EQ(prompter->offers[0], std::set{SaveRefusalAction::saveCopy});
    // An answer outside the offer is not acted on.
    std::exchange(prompter->reported, nullptr)(SaveRefusalAction::retry);
    queue.drain();
    EXPECT_EQ(prompter->asked, std::vector<std::string>{"report"});
    EXPECT_EQ(contents(file("a")), "a\n");
    pane().toggleWriteProtection(pane().activeTabID());
    follow("a");

    // A view that shows another load: reported without offers.
    viewLoad = editor->loadID() + 7;
    prompter->asked.clear();
    EXPECT_EQ(saveNow(), std::nullopt);
    EXPECT_EQ(prompter->refusals.back(),
              Refusals::failed("Der Editor zeigt noch eine andere Datei. Nichts wurde gesichert."));
    EXPECT_TRUE(prompter->offers.back().empty());
    std::exchange(prompter->reported, nullptr)(SaveRefusalAction::none);
    viewLoad = editor->loadID();

    // A folder that cannot be written to: the engine's refusal with every action; retry tries again.
    gated->fault = [&](std::string_view call, const FSPath&) -> std::optional<AnyError> {
        if (call == "writeContents") return AnyError(PosixError(EACCES));
        return std::nullopt;
    };
    prompter->asked.clear();
    auto result = std::make_shared<std::optional<bool>>();
    editor->save([result](bool ok) { *result = ok; });
    ASSERT_TRUE(pumpUntil([&] { return static_cast<bool>(prompter->reported); }));
    EXPECT_EQ(prompter->offers.back(), SaveRefusalActions::everything());
    gated->fault = nullptr;
    std::exchange(prompter->reported, nullptr)(SaveRefusalAction::retry);
    ASSERT_TRUE(pumpUntil([&] { return result->has_value(); }));
    EXPECT_EQ(*result, true);
    EXPECT_EQ(contents(file("a")), "mine\n");
}

// A file whose folder the user cannot write to gets its copy offered in the home folder; a folder
// the user can write to keeps the copy beside the file.
TEST_F(EditorStoreTest, ACopyOfAFileInAClosedFolderIsOfferedInTheHomeFolder) {
    write(file("Notes.txt"), "a\n");
    write(temp.path() / "right" / "Notes (meine).txt", "old copy\n");
    start();
    bool leftIsOpen = false;
    editor->mayWriteIn = [&](const FSPath& folderAsked) { return leftIsOpen || folderAsked != folder("left"); };
    editor->writableCopyFolder = [&] { return folder("right"); };
    follow("Notes.txt");
    type("mine\n");
    for (const bool open : {false, true}) {
        leftIsOpen = open;
        write(file("Notes.txt"), open ? "theirs again\n" : "theirs\n");
        auto result = std::make_shared<std::optional<bool>>();
        editor->save([result](bool ok) { *result = ok; });
        ASSERT_TRUE(pumpUntil([&] { return static_cast<bool>(prompter->conflict); }));
        std::exchange(prompter->conflict, nullptr)({ConflictDecision::Kind::saveMineAsCopy, {}});
        ASSERT_TRUE(pumpUntil([&] { return static_cast<bool>(prompter->destination); }));
        EXPECT_EQ(prompter->suggestions.back(),
                  open ? at("Notes (meine).txt") : folder("right").appending("Notes (meine 2).txt"));
        std::exchange(prompter->destination, nullptr)(std::nullopt);
        ASSERT_TRUE(pumpUntil([&] { return static_cast<bool>(prompter->conflict); }));
        std::exchange(prompter->conflict, nullptr)({ConflictDecision::Kind::cancel, {}});
        ASSERT_TRUE(pumpUntil([&] { return result->has_value(); }));
    }
}

TEST_F(EditorStoreTest, ACopyIsSuggestedBesideTheFileAndCancellingWritesNothing) {
    write(file("Notes.txt"), "a\n");
    write(file("Notes (meine).txt"), "old copy\n");
    start();
    follow("Notes.txt");
    type("mine\n");
    write(file("Notes.txt"), "theirs\n");
    auto result = std::make_shared<std::optional<bool>>();
    editor->save([result](bool ok) { *result = ok; });
    ASSERT_TRUE(pumpUntil([&] { return static_cast<bool>(prompter->conflict); }));
    std::exchange(prompter->conflict, nullptr)({ConflictDecision::Kind::saveMineAsCopy, {}});
    ASSERT_TRUE(pumpUntil([&] { return static_cast<bool>(prompter->destination); }));
    EXPECT_EQ(prompter->suggestions.back(), at("Notes (meine 2).txt"));
    // Cancelled: the conflict question comes again.
    std::exchange(prompter->destination, nullptr)(std::nullopt);
    ASSERT_TRUE(static_cast<bool>(prompter->conflict));
    std::exchange(prompter->conflict, nullptr)({ConflictDecision::Kind::saveMineAsCopy, {}});
    ASSERT_TRUE(pumpUntil([&] { return static_cast<bool>(prompter->destination); }));
    std::string notice;
    editor->onNotice = [&](const std::string& text) { notice = text; };
    std::exchange(prompter->destination, nullptr)(at("Notes (meine 2).txt"));
    ASSERT_TRUE(pumpUntil([&] { return result->has_value(); }));
    EXPECT_EQ(*result, false);
    EXPECT_EQ(contents(file("Notes (meine 2).txt")), "mine\n");
    EXPECT_EQ(notice, "Kopie gesichert als Notes (meine 2).txt.");
    EXPECT_EQ(contents(file("Notes.txt")), "theirs\n");
    EXPECT_TRUE(editor->isDirty());
}

// MARK: - Leaving

TEST_F(EditorStoreTest, LeaveAnswers) {
    write(file("a"), "a\n");
    start();
    follow("a");
    std::optional<bool> left;
    editor->decideLeaving(EditorExitWay::closeEditor, [&](bool ok) { left = ok; });
    EXPECT_EQ(left, true);  // clean: no question
    EXPECT_TRUE(prompter->asked.empty());

    type("mine\n");
    left.reset();
    editor->decideLeaving(EditorExitWay::closeTab, [&](bool ok) { left = ok; });
    std::optional<bool> second;
    editor->decideLeaving(EditorExitWay::closeTab, [&](bool ok) { second = ok; });
    EXPECT_EQ(second, false);
    std::exchange(prompter->unsaved, nullptr)(DirtyChoice::cancel);
    EXPECT_EQ(left, false);
    EXPECT_TRUE(editor->isDirty());

    left.reset();
    editor->decideLeaving(EditorExitWay::closeTab, [&](bool ok) { left = ok; });
    std::exchange(prompter->unsaved, nullptr)(DirtyChoice::save);
    ASSERT_TRUE(pumpUntil([&] { return left.has_value(); }));
    EXPECT_EQ(left, true);
    EXPECT_EQ(contents(file("a")), "mine\n");

    type("discard me\n");
    const std::int64_t before = editor->loadID();
    left.reset();
    editor->confirmLeaving(EditorExitWay::closeTab, [&](bool ok) { left = ok; });
    std::exchange(prompter->unsaved, nullptr)(DirtyChoice::discard);
    EXPECT_EQ(left, true);
    EXPECT_FALSE(editor->isDirty());
    EXPECT_EQ(editor->loadID(), before + 1);
    EXPECT_EQ(editor->readOnly(), std::nullopt);

    type("quit\n");
    left.reset();
    editor->confirmLeaving(EditorExitWay::quit, [&](bool ok) { left = ok; });
    std::exchange(prompter->unsaved, nullptr)(DirtyChoice::discard);
    EXPECT_EQ(left, true);
    EXPECT_TRUE(editor->isTearingDown());
    EXPECT_EQ(editor->readOnly(), EditorReadOnlyReason::closing);

    // Without a prompter the answer is to stay.
    editor->prompter.reset();
    type("more\n");
    left.reset();
    editor->decideLeaving(EditorExitWay::cursorMove, [&](bool ok) { left = ok; });
    EXPECT_EQ(left, false);
}

TEST_F(EditorStoreTest, LeavingWhileASaveWaitsAtAConflictClosesTheComparisonFirst) {
    write(file("a"), "a\n");
    start();
    follow("a");
    type("mine\n");
    write(file("a"), "theirs\n");
    auto saved = std::make_shared<std::optional<bool>>();
    editor->save([saved](bool ok) { *saved = ok; });
    ASSERT_TRUE(pumpUntil([&] { return static_cast<bool>(prompter->conflict); }));
    std::optional<bool> left;
    editor->decideLeaving(EditorExitWay::closeEditor, [&](bool ok) { left = ok; });
    EXPECT_EQ(prompter->comparisonsClosed, 1);
    EXPECT_EQ(*saved, false);
    ASSERT_TRUE(static_cast<bool>(prompter->unsaved));
    std::exchange(prompter->unsaved, nullptr)(DirtyChoice::cancel);
    EXPECT_EQ(left, false);
}

// MARK: - Crash copies

TEST_F(EditorStoreTest, CrashCopiesFollowTheDocumentAndQueuedWritesKeepTheLastText) {
    write(file("a"), "a\n");
    start();
    const EditorRecoveryStore copies(temp.path() / "recovery");
    editor->recovery = copies;
    follow("a");
    auto pending = [&] {
        std::vector<EditorRecoverySnapshot> out;
        for (const auto& copy : copies.pending().value_or(std::vector<PendingRecovery>{}))
            if (auto loaded = copies.load(copy)) out.push_back(std::move(*loaded));
        return out;
    };

    editor->writeRecoverySnapshot();  // clean: nothing to keep
    bool settled = false;
    editor->awaitRecoverySettled([&] { settled = true; });
    EXPECT_TRUE(settled);
    EXPECT_TRUE(pending().empty());

    // Three pauses in typing before the first write ended: the first and then only the last text
    // are written; the view is asked for its text once per write.
    int asked = 0;
    editor->liveText = [&] {
        ++asked;
        return viewText;
    };
    type("one\n");
    editor->writeRecoverySnapshot();
    type("two\n");
    editor->writeRecoverySnapshot();
    type("three\n");
    editor->writeRecoverySnapshot();
    settled = false;
    editor->awaitRecoverySettled([&] { settled = true; });
    ASSERT_TRUE(pumpUntil([&] { return settled; }));
    EXPECT_EQ(asked, 2);
    auto kept = pending();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].id, editor->recoveryID());
    EXPECT_EQ(kept[0].text, "three\n");
    EXPECT_EQ(kept[0].path, at("a").posix());
    ASSERT_TRUE(kept[0].base);
    EXPECT_EQ(kept[0].base->contentHash, editor->identity()->contentHash);

    // A write queued behind a removal is not folded into a write before it.
    editor->writeRecoverySnapshot();
    editor->discardChanges();
    type("four\n");
    editor->writeRecoverySnapshot();
    settled = false;
    editor->awaitRecoverySettled([&] { settled = true; });
    ASSERT_TRUE(pumpUntil([&] { return settled; }));
    kept = pending();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].text, "four\n");

    // Saved: the copy goes.
    EXPECT_EQ(saveNow(), true);
    settled = false;
    editor->awaitRecoverySettled([&] { settled = true; });
    ASSERT_TRUE(pumpUntil([&] { return settled; }));
    EXPECT_TRUE(pending().empty());
}

TEST_F(EditorStoreTest, RestoreKeepsTheIdentityByTheTable) {
    write(file("a"), "on disk\n");
    write(file("b"), "b\n");
    start();
    follow("b");
    auto readIdentity = [&] {
        auto loaded = EditorSaver(gated).load(at("a"));
        EXPECT_TRUE(loaded);
        return loaded->identity;
    };
    // The snapshot's base: none, the file as it is, or another version of it.
    enum class Base { none, sameAsFile, other };
    enum class Kept { none, fileIdentity, base };
    struct Case {
        Base base;
        bool fileThere;
        Kept kept;
    };
    const Case cases[] = {
        {Base::none, true, Kept::fileIdentity}, {Base::none, false, Kept::none},
        {Base::sameAsFile, true, Kept::fileIdentity}, {Base::other, true, Kept::base},
        {Base::other, false, Kept::base},
    };
    for (const Case& c : cases) {
        write(file("a"), "on disk\n");
        const FileIdentity current = readIdentity();
        FileIdentity other = current;
        other.contentHash[0] ^= 1;
        if (!c.fileThere) fsys::remove(file("a"));
        const std::optional<FileIdentity> base =
            c.base == Base::none ? std::nullopt : std::optional(c.base == Base::other ? other : current);
        const std::optional<FileIdentity> kept =
            c.kept == Kept::none ? std::nullopt : (c.kept == Kept::base ? base : std::optional(current));
        EditorRecoverySnapshot snapshot;
        snapshot.id = Uuid::random();
        snapshot.path = at("a").posix();
        snapshot.text = "recovered\n";
        snapshot.base = base;
        std::optional<bool> restored;
        editor->restoreRecovered(snapshot, at("a"), gated, [&](bool ok) { restored = ok; });
        ASSERT_TRUE(pumpUntil([&] { return restored.has_value(); }));
        EXPECT_EQ(restored, true);
        EXPECT_EQ(editor->identity(), kept);
        EXPECT_EQ(editor->recoveredText(), "recovered\n");
        EXPECT_EQ(editor->recoveryID(), snapshot.id);
        EXPECT_EQ(editor->baseText(), c.fileThere ? "on disk\n" : "");
        EXPECT_TRUE(editor->isDirty());
        EXPECT_EQ(editor->state(), EditorLoadState::ready());
        viewText = *editor->recoveredText();
        editor->clearRecoveredText();
        editor->discardChanges();
    }

    // Typing while the restore reads the file: the restore gives up and says so.
    std::string notice;
    editor->onNotice = [&](const std::string& text) { notice = text; };
    std::optional<bool> restored;
    editor->restoreRecovered(EditorRecoverySnapshot{}, at("a"), gated, [&](bool ok) { restored = ok; });
    type("typed meanwhile\n");
    ASSERT_TRUE(pumpUntil([&] { return restored.has_value(); }));
    EXPECT_EQ(restored, false);
    EXPECT_EQ(notice, "Die Wiederherstellung wurde abgebrochen, weil sich der Editor inzwischen geändert hat. "
                      "Die Sicherung bleibt liegen.");
}

TEST_F(EditorStoreTest, PrefilledTextOpensOverTextButNotOverBinaryFiles) {
    write(file("a"), "a\n");
    write(file("bin"), std::string("\0\1\2", 3));
    start();
    const EditorRecoveryStore copies(temp.path() / "recovery");
    editor->recovery = copies;
    std::string notice;
    editor->onNotice = [&](const std::string& text) { notice = text; };
    const FileIdentity expecting = EditorSaver(gated).load(at("a"))->identity;
    std::optional<bool> opened;
    editor->openPrefilled("merged\n", at("bin"), gated, expecting, {}, std::nullopt, [&](bool ok) { opened = ok; });
    ASSERT_TRUE(pumpUntil([&] { return opened.has_value(); }));
    EXPECT_EQ(opened, false);
    EXPECT_EQ(notice, "Die Mischung wurde nicht geöffnet: Die Datei lässt sich nicht als Text lesen.");

    opened.reset();
    editor->shownLoadID = nullptr;
    editor->liveText = nullptr;
    editor->openPrefilled("merged\n", at("a"), gated, expecting, {}, EditorReadOnlyReason::protectedTab,
                          [&](bool ok) { opened = ok; });
    ASSERT_TRUE(pumpUntil([&] { return opened.has_value(); }));
    EXPECT_EQ(opened, true);
    EXPECT_EQ(editor->recoveredText(), "merged\n");
    EXPECT_EQ(editor->baseText(), "a\n");
    EXPECT_EQ(editor->identity(), expecting);
    EXPECT_EQ(editor->readOnly(), EditorReadOnlyReason::protectedTab);
    EXPECT_TRUE(editor->isDirty());
    bool settled = false;
    editor->awaitRecoverySettled([&] { settled = true; });
    ASSERT_TRUE(pumpUntil([&] { return settled; }));
    auto kept = copies.pending();
    ASSERT_TRUE(kept && kept->size() == 1u);
    EXPECT_EQ(copies.load(kept->front()).value_or(EditorRecoverySnapshot{}).text, "merged\n");
    editor->adoptTabProtection(false);
    EXPECT_EQ(editor->readOnly(), std::nullopt);
}

TEST(EditorStoreTables, FileLockOfOwnershipAndLogin) {
    const FSPath server(FSEndpoint::sftp(SFTPConnectionID{}), "/srv/f");
    auto identity = [](std::uint32_t uid, std::uint16_t mode) {
        return std::optional(FileIdentity{
            FileOwnership(uid, 100, mode, 1, std::nullopt, std::nullopt, 0, {}, std::nullopt, FileKind::file), {}});
    };
    struct Case {
        bool noAtomicRename;
        std::optional<FileIdentity> identity;
        std::optional<std::uint32_t> login;
        std::optional<EditorReadOnlyReason> lock;
    };
    const auto notWritable = std::optional(EditorReadOnlyReason::notWritable);
    const Case cases[] = {
        {true, identity(1000, 0644), 1000, EditorReadOnlyReason::noAtomicRename},
        {false, std::nullopt, 1000, std::nullopt},
        {false, identity(1000, 0444), 1000, notWritable},
        {false, identity(1000, 0644), 1000, std::nullopt},
        {false, identity(1000, 0444), std::nullopt, notWritable},
        {false, identity(2000, 0664), 1000, std::nullopt},
        {false, identity(2000, 0644), 1000, notWritable},
        {false, identity(2000, 0644), std::nullopt, std::nullopt},
        {false, identity(2000, 0644), 0, std::nullopt},
        {false, identity(1000, 0464), 1000, notWritable},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EditorStore::fileLockOf(server, c.noAtomicRename, c.identity, c.login), c.lock)
            << (c.identity ? c.identity->ownership.permissions : 0) << " login " << c.login.value_or(99);
    }
    // Locally the replace access decides when the backend gives one.
    auto local = identity(0, 0444);
    local->ownership.replaceAccess = ReplaceAccess::denied(EROFS);
    EXPECT_EQ(EditorStore::fileLockOf(FSPath::local("/f"), false, local, std::nullopt), notWritable);
    local->ownership.replaceAccess = ReplaceAccess::allowed();
    EXPECT_EQ(EditorStore::fileLockOf(FSPath::local("/f"), false, local, std::nullopt), std::nullopt);
}

// MARK: - Through the workspace

TEST_F(EditorStoreTest, WorkspaceSavesACRLFFileWithTheViewsText) {
    write(temp.path() / "right" / "crlf.txt", "eins\r\nzwei\r\n");
    start();
    store->editorFactory = [this](const std::shared_ptr<SaveLeftovers>& leftovers) -> std::shared_ptr<WorkspaceEditor> {
        auto made = EditorStore::make(leftovers, queue, workers);
        editor = made;
        return made;
    };
    store->openEditor();
    ASSERT_TRUE(editor);
    PaneStore& right = store->right();
    auto on = entry(right, "crlf.txt");
    ASSERT_TRUE(on);
    bool followed = false;
    editor->follow(on, right, [&] { followed = true; });
    ASSERT_TRUE(pumpUntil([&] { return followed; }));
    ASSERT_EQ(editor->baseText(), "eins\r\nzwei\r\n");
    std::string shown = "eins\r\ndrei\r\nvier\r\n";
    editor->liveText = [&] { return shown; };
    editor->setDirty(true);
    bool saved = false;
    store->saveEditor([&] { saved = true; });
    ASSERT_TRUE(pumpUntil([&] { return saved; }));
    EXPECT_EQ(contents(temp.path() / "right" / "crlf.txt"), "eins\r\ndrei\r\nvier\r\n");
    EXPECT_FALSE(editor->isDirty());
    editor->liveText = nullptr;
}

// MARK: - Merging lines

TEST(LineMergeTables, Compose) {
    const std::string left = "a\nb\nc\nd\n";
    const std::string right = "a\nB\nc\nD\nE\n";
    const std::vector<DiffHunk> hunks{{{1, 2}, {1, 2}}, {{3, 4}, {3, 5}}};
    struct Case {
        std::map<std::size_t, CompareSide> choices;
        CompareSide base;
        std::vector<DiffHunk> hunks;
        std::string expected;
    };
    const Case cases[] = {
        {{}, CompareSide::left, hunks, left},
        {{}, CompareSide::right, hunks, right},
        {{{0, CompareSide::right}}, CompareSide::left, hunks, "a\nB\nc\nd\n"},
        {{{1, CompareSide::right}}, CompareSide::left, hunks, "a\nb\nc\nD\nE\n"},
        {{{0, CompareSide::left}}, CompareSide::right, hunks, "a\nb\nc\nD\nE\n"},
        // Inconsistent hunks give the base text.
        {{{0, CompareSide::right}}, CompareSide::left, {{{1, 2}, {2, 3}}}, left},
        {{{0, CompareSide::right}}, CompareSide::left, {{{3, 4}, {3, 5}}, {{1, 2}, {1, 2}}}, left},
        {{{0, CompareSide::right}}, CompareSide::left, {{{1, 9}, {1, 2}}}, left},
        {{{0, CompareSide::right}}, CompareSide::right, {{{1, 2}, {1, 2}}}, right},  // unequal rests
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LineMerge::compose(left, right, c.hunks, c.choices, c.base), c.expected);
    }
    EXPECT_EQ(LineMerge::compose("x\r\ny\r\n", "x\r\nz\r\n", {{{1, 2}, {1, 2}}}, {{0, CompareSide::right}},
                                 CompareSide::left),
              "x\r\nz\r\n");
}

TEST(LineMergeTables, CanMergeByEncodingOnly) {
    const EditorTextFormat plain{EditorEncoding::utf8, LineEnding::lf, false};
    EXPECT_TRUE(LineMerge::canMerge(plain, {EditorEncoding::utf8, LineEnding::crlf, true}));
    EXPECT_EQ(LineMerge::canMerge(plain, {EditorEncoding::utf8BOM, LineEnding::lf, false}),
              std::unexpected(LineMergeRefusal::differentEncoding));
    EXPECT_FALSE(LineMerge::canMerge({EditorEncoding::utf16LE, LineEnding::lf, false},
                                     {EditorEncoding::utf16BE, LineEnding::lf, false}));
}

}  // namespace ZORVIK_UNITY_ID
