#include "Commands/Archives/WindowArchiveBook.h"
#include "Commands/Support/PaneFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace ZORVIK_UNITY_ID {

using namespace zorvik::commands;
using namespace zorvik::testsupport;
using zorvik::archivefs::ArchiveError;
using zorvik::archivefs::ArchiveRunEvent;
using zorvik::filekitcore::FSEndpoint;
using zorvik::filekitcore::SFTPConnectionID;
using zorvik::filekitcore::FSPath;
namespace fs = std::filesystem;
using E = ArchiveRunEvent;

class FakeStage final : public ArchiveStage {
public:
    void verify(const ArchiveID& outer, std::function<void(std::optional<ArchiveServerCheckError>)> answer) override {
        verified.push_back(outer);
        answer(verdict);
    }
    void isStale(const ArchiveID& outer, std::function<void(bool)> answer) override {
        staleAsked.push_back(outer);
        pendingStale.push_back(std::move(answer));
    }
    void release(const ArchiveID& id) override { released.push_back(id); }
    // The book never stages.
    void load(const FSPath&, const SFTPConnectionID&, Question, Progress, std::stop_token,
              std::function<void(zorvik::filekitcore::FSResult<std::string>)>) override {
        ADD_FAILURE();
    }
    void loadInner(const FSPath&, const std::optional<std::string>&, Progress, std::stop_token,
                   std::function<void(zorvik::filekitcore::FSResult<InnerCopy>)>) override {
        ADD_FAILURE();
    }
    void adopt(const std::string&, const ArchiveID&) override { ADD_FAILURE(); }
    void discard(const std::string&, std::function<void()>) override { ADD_FAILURE(); }
    std::vector<ArchiveID> forget(const SFTPConnectionID&) override { return {}; }
    void stageView(const FSPath&, std::stop_token, std::function<void(zorvik::filekitcore::FSResult<std::string>)>) override {
        ADD_FAILURE();
    }

    std::optional<ArchiveServerCheckError> verdict;
    std::vector<ArchiveID> verified, staleAsked, released;
    std::vector<std::function<void(bool)>> pendingStale;
};

// Waits (bounded) until the condition holds; releases run on a worker.
template <class F>
bool eventually(F condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::yield();
    }
    return true;
}

class WindowArchiveBookTest : public ::testing::Test {
protected:
    ManualMainQueue queue;
    WorkerPool workers{"book-test", 2};
    std::shared_ptr<FakeRegistry> registry = std::make_shared<FakeRegistry>();
    std::shared_ptr<WindowArchiveBook> book = WindowArchiveBook::make(registry, queue, workers);
    std::vector<ArchiveID> droppedHook;
    fs::path dir = fs::temp_directory_path() / ("zorvik-book-" + Uuid::random().text());

    WindowArchiveBookTest() {
        fs::create_directories(dir);
        book->onArchiveDropped = [this](const ArchiveID& id) { droppedHook.push_back(id); };
    }
    ~WindowArchiveBookTest() override {
        book.reset();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    void send(const ArchiveID& id, ArchiveRunEvent event) {
        registry->observer(id, event);
    }
    std::optional<ArchiveStatus> statusAfterDrain(const ArchiveID& id) {
        queue.drain();
        return book->status(id);
    }
    fs::path file(const std::string& name, const std::string& data = "x") {
        std::ofstream(dir / name) << data;
        return dir / name;
    }
};

TEST_F(WindowArchiveBookTest, RunEventsBecomeStatuses) {
    const ArchiveID a;
    struct Step {
        ArchiveRunEvent event;
        std::optional<ArchiveStatus> expected;
    };
    const std::vector<Step> steps{
        {{E::Started{100}}, ArchiveStatus::indexing(std::nullopt, 0)},
        {{E::Progress{50, 100, 7}}, ArchiveStatus::indexing(0.5, 7)},
        {{E::Progress{500, 100, 9}}, ArchiveStatus::indexing(1.0, 9)},
        {{E::Progress{5, 0, 10}}, ArchiveStatus::indexing(std::nullopt, 10)},
        {{E::Reading{1, 2}}, ArchiveStatus::indexing(std::nullopt, 10)},
        {{E::Cancelled{}}, std::nullopt},
        {{E::Progress{60, 100, 11}}, std::nullopt},
        {{E::Started{std::nullopt}}, ArchiveStatus::indexing(std::nullopt, 0)},
        {{E::Progress{1, std::nullopt, 1}}, ArchiveStatus::indexing(std::nullopt, 1)},
        {{E::Aborted{ArchiveError::fileChanged()}}, ArchiveStatus::changed()},
        {{E::Reading{25, 100}}, ArchiveStatus::reading(0.25)},
        {{E::ReadingDone{}}, std::nullopt},
        {{E::ReadingDone{}}, std::nullopt},
        {{E::Finished{}}, std::nullopt},
    };
    int step = 0;
    for (const auto& s : steps) {
        send(a, s.event);
        EXPECT_EQ(statusAfterDrain(a), s.expected) << "step " << step;
        ++step;
    }
    book->setStatuses({{a, ArchiveStatus::serverChanged()}});
    send(a, E{E::Aborted{ArchiveError::io("x", EIO)}});
    EXPECT_EQ(statusAfterDrain(a), std::nullopt);
}

TEST_F(WindowArchiveBookTest, EventsArriveInOrderThroughTheMainQueue) {
    const ArchiveID a;
    int notified = 0;
    auto subscription = book->observe([&] { ++notified; });
    std::thread sender([&] {
        for (int i = 1; i <= 500; ++i) send(a, E{E::Progress{i, 500, i}});
    });
    sender.join();
    EXPECT_FALSE(book->status(a));  // nothing is applied off the main thread
    EXPECT_EQ(statusAfterDrain(a), ArchiveStatus::indexing(1.0, 500));
    EXPECT_EQ(notified, 500);
    book->setStatuses(book->statuses());
    EXPECT_EQ(notified, 500);
}

TEST_F(WindowArchiveBookTest, SweepKeepsChainsAndDropsInnermostFirst) {
    const ArchiveID outer, inner, sibling, other;
    book->noteOrigin(outer, FSPath::local((dir / "o.zip").string()), std::nullopt);
    book->noteOrigin(inner, FSPath(FSEndpoint::archive(outer), "/i.zip"), outer);
    book->noteOrigin(sibling, FSPath(FSEndpoint::archive(outer), "/s.zip"), outer);
    book->noteOrigin(other, FSPath::local("/x/y.tar"), std::nullopt);

    book->beginOpening(inner);
    book->sweep();
    EXPECT_EQ(droppedHook, (std::vector<ArchiveID>{sibling, other}));
    EXPECT_TRUE(book->origin(outer));
    EXPECT_TRUE(book->origin(inner));

    book->endOpening(inner);
    book->sweep();
    EXPECT_EQ(droppedHook, (std::vector<ArchiveID>{sibling, other, inner, outer}));
    ASSERT_TRUE(eventually([&] { return registry->releasedIDs().size() == 4; }));
    EXPECT_EQ(registry->releasedIDs(), droppedHook);
}

TEST_F(WindowArchiveBookTest, DetachedArchivesAreReportedOnce) {
    const SFTPConnectionID server;
    const ArchiveID remote, nested, local;
    book->noteOrigin(remote, FSPath(FSEndpoint::sftp(server), "/srv/a.zip"), std::nullopt);
    book->noteOrigin(nested, FSPath(FSEndpoint::archive(remote), "/b.zip"), remote);
    book->noteOrigin(local, FSPath::local("/x/c.zip"), std::nullopt);
    book->setStatuses({{remote, ArchiveStatus::reading(0.1)}});

    EXPECT_EQ(book->detachArchives(FSEndpoint::sftp(server)), (std::vector<ArchiveID>{remote, nested}));
    EXPECT_EQ(droppedHook, (std::vector<ArchiveID>{remote, nested}));
    EXPECT_FALSE(book->status(remote));
    EXPECT_TRUE(book->origin(remote));  // the panes can still name it
    EXPECT_FALSE(book->isCurrent(remote));
    EXPECT_TRUE(book->detachArchives(FSEndpoint::sftp(server)).empty());

    book->sweep();
    EXPECT_EQ(droppedHook, (std::vector<ArchiveID>{remote, nested, local}));
    ASSERT_TRUE(eventually([&] { return registry->releasedIDs().size() == 5; }));
    EXPECT_EQ(registry->releasedIDs(), (std::vector<ArchiveID>{remote, nested, nested, remote, local}));
}

TEST_F(WindowArchiveBookTest, LocalStampsTellWhetherAnArchiveIsCurrent) {
    EXPECT_EQ((WindowArchiveBook::FileStamp{1024, 1700, 250, 77, 1701, 0}.token()), "1024-1700.250-77-1701.0");

    const fs::path archive = file("a.zip", "data");
    const ArchiveID id, inner;
    book->noteOrigin(id, FSPath::local(archive.string()), std::nullopt);
    book->noteOrigin(inner, FSPath(FSEndpoint::archive(id), "/in.zip"), id);
    EXPECT_TRUE(book->isCurrent(id));
    EXPECT_TRUE(book->isCurrent(inner));

    // Only the permissions change; the change time moves.
    auto before = WindowArchiveBook::stamp(archive.string());
    for (int i = 0; i < 1000 && WindowArchiveBook::stamp(archive.string()) == before; ++i)
        fs::permissions(archive, i % 2 ? fs::perms::owner_read : fs::perms::owner_all);
    ASSERT_NE(WindowArchiveBook::stamp(archive.string()), before) << "the change time did not move";
    EXPECT_FALSE(book->isCurrent(id));
    EXPECT_FALSE(book->isCurrent(inner));

    const ArchiveID gone;
    const fs::path other = file("b.zip");
    book->noteOrigin(gone, FSPath::local(other.string()), std::nullopt);
    fs::remove(other);
    EXPECT_FALSE(book->isCurrent(gone));
    EXPECT_FALSE(book->isCurrent(ArchiveID()));
}

TEST_F(WindowArchiveBookTest, ServerChecksGoThroughTheStage) {
    const SFTPConnectionID server;
    const ArchiveID remote, nested, local;
    book->noteOrigin(remote, FSPath(FSEndpoint::sftp(server), "/srv/a.zip"), std::nullopt);
    book->noteOrigin(nested, FSPath(FSEndpoint::archive(remote), "/b.zip"), remote);
    book->noteOrigin(local, FSPath::local("/x/c.zip"), std::nullopt);

    std::optional<ArchiveServerCheckError> answer = ArchiveServerCheckError::changed();
    book->verifyServerFile(remote, [&](auto a) { answer = a; });
    EXPECT_EQ(answer, ArchiveServerCheckError::unreachable(ENOTCONN));  // no stage yet

    auto stage = std::make_shared<FakeStage>();
    book->setStage(stage);
    book->verifyServerFile(local, [&](auto a) { answer = a; });
    EXPECT_EQ(answer, std::nullopt);
    EXPECT_TRUE(stage->verified.empty());

    stage->verdict = ArchiveServerCheckError::changed();
    book->verifyServerFile(nested, [&](auto a) { answer = a; });
    EXPECT_EQ(answer, ArchiveServerCheckError::changed());
    EXPECT_EQ(stage->verified, std::vector<ArchiveID>{remote});
    EXPECT_EQ(book->status(nested), ArchiveStatus::serverChanged());
    EXPECT_EQ(book->status(remote), ArchiveStatus::serverChanged());

    // A new listing keeps the server warning; a stale answer of a replaced check sets nothing.
    book->listingStarted(nested);
    book->listingStarted(nested);
    EXPECT_EQ(book->status(nested), ArchiveStatus::serverChanged());
    ASSERT_EQ(stage->pendingStale.size(), 2u);
    stage->pendingStale[1](false);
    EXPECT_FALSE(book->status(nested));
    stage->pendingStale[0](true);
    EXPECT_FALSE(book->status(nested));

    book->markChanged(local);
    book->listingStarted(local);
    EXPECT_FALSE(book->status(local));
    EXPECT_EQ(stage->staleAsked.size(), 2u);  // a local archive gets no server check
}

TEST_F(WindowArchiveBookTest, ChangedOuterFileMarksTheChainWithoutAskingTheServer) {
    const SFTPConnectionID server;
    const ArchiveID remote, inner;
    auto stage = std::make_shared<FakeStage>();
    book->setStage(stage);
    book->noteOrigin(remote, FSPath(FSEndpoint::sftp(server), "/srv/a.zip"), std::nullopt);
    book->noteOrigin(inner, FSPath(FSEndpoint::archive(remote), "/b.zip"), remote);
    const fs::path outerCopy = file("staged.zip", "one");
    const auto stamp = WindowArchiveBook::stamp(outerCopy.string());
    ASSERT_TRUE(stamp);
    book->noteOuterStamp({outerCopy.string(), "a.zip", *stamp}, inner, false);
    book->noteOuterStamp({outerCopy.string(), "ignored", *stamp}, inner, false);
    EXPECT_EQ(book->changedOuterFile(inner), std::nullopt);

    std::ofstream(outerCopy) << "two!";
    std::optional<ArchiveServerCheckError> answer;
    book->verifyServerFile(inner, [&](auto a) { answer = a; });
    EXPECT_EQ(answer, ArchiveServerCheckError::outerChanged("a.zip"));
    EXPECT_EQ(book->status(inner), ArchiveStatus::changed());
    EXPECT_FALSE(book->status(remote));  // it has no outer stamp of its own
    EXPECT_TRUE(stage->verified.empty());
}

}  // namespace ZORVIK_UNITY_ID
