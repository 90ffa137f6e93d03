// The backend against a scripted server: names and replies a real sftp-server never sends,
// replies out of order, lost connections, stalls and consumers that stop.

#include "RemoteFS/Backend/ScriptedRemoteFS.h"

#include "RemoteFS/RemoteFSLimits.h"
#include "RemoteFS/Support/CategoryLog.h"
#include "RemoteFS/Support/Eventually.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <future>

namespace zorvik::remotefs {
namespace ZORVIK_UNITY_ID {

using namespace std::chrono_literals;
using filekitcore::AnyError;
using filekitcore::CommitMode;
using filekitcore::FileKind;
using filekitcore::SkippedEntry;
using test::entry;
using test::fileAttributes;
using test::folderAttributes;

std::vector<std::uint8_t> pattern(std::uint64_t offset, std::size_t length) {
    std::vector<std::uint8_t> bytes(length);
    for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>((offset + i) * 31 % 251);
    return bytes;
}

std::string repeated(std::string_view piece, std::size_t times) {
    std::string result;
    for (std::size_t i = 0; i < times; ++i) result += piece;
    return result;
}

class RemoteFSScriptedTest : public test::ScriptedRemoteFS {};

TEST_F(RemoteFSScriptedTest, NamesAreCheckedTwinsDecidedAndFoldersConfirmed) {
    const std::string astral = "\xF0\x90\x80\x80";  // two UTF-16 units
    const std::string longest = repeated(astral, 127) + "a";
    const std::string tooLong = repeated(astral, 128);
    const std::string composed = "\xC3\xA9", decomposed = "e\xCC\x81";
    SFTPAttributes none;
    {
        std::lock_guard guard(lock);
        folders["/srv"] = {
            {entry(".", folderAttributes()), entry("..", folderAttributes()), entry("a/b", fileAttributes(1)),
             entry("", fileAttributes(1)), entry(std::string("x\0y", 3), fileAttributes(1)), entry(tooLong, fileAttributes(1)),
             entry(longest, fileAttributes(1)), entry("\xFF" "A", fileAttributes(2)), entry(composed, fileAttributes(3)),
             entry("dirlink", folderAttributes()), entry(decomposed, fileAttributes(4)), entry("gone", folderAttributes()),
             entry("realdir", folderAttributes()), entry("bare", none)},
            {entry(decomposed, fileAttributes(5)), entry(composed, fileAttributes(6)), entry("new", fileAttributes(7))},
        };
        attributes["/srv/dirlink"] = test::linkAttributes();
        attributes["/srv/realdir"] = folderAttributes();
    }
    const auto listed = test::drain(fs->list(path("/srv")));
    ASSERT_FALSE(listed.failure) << listed.failure->describe();
    ASSERT_EQ(listed.batches.size(), 2u);
    std::vector<std::string> first;
    for (const auto& item : listed.batches[0]) first.push_back(item.name);
    EXPECT_EQ(first, (std::vector<std::string>{longest, "\xFF" "A", decomposed, "dirlink", "realdir", "bare"}));
    EXPECT_EQ(listed.item(decomposed)->logicalSize, 4) << "the twin takes the first one's place";
    EXPECT_EQ(listed.item("dirlink")->kind, FileKind::symlink) << "LSTAT shows the link";
    EXPECT_EQ(listed.item("realdir")->kind, FileKind::directory);
    EXPECT_EQ(listed.item("realdir")->id, filekitcore::FileID::remote(path("/srv/realdir")));
    const auto* bare = listed.item("bare");
    EXPECT_EQ(bare->kind, FileKind::other);
    EXPECT_EQ(bare->mode, 0);
    EXPECT_EQ(bare->logicalSize, 0);
    EXPECT_EQ(bare->modified.seconds, -1);
    EXPECT_EQ(listed.names().back(), "new");

    const std::vector<SkippedEntry> skipped{
        {"a/b", EINVAL}, {"", EINVAL}, {std::string("x\0y", 3), EINVAL}, {tooLong, ENAMETOOLONG},
        {composed, EEXIST}, {"gone", ENOENT}, {decomposed, EEXIST}, {composed, EEXIST},
    };
    ASSERT_TRUE(listed.summary);
    EXPECT_EQ(listed.summary->skipped, skipped);
    EXPECT_EQ(listed.summary->skippedCount, 8);
    EXPECT_EQ(server().count(SFTPPacketType::lstat), 3u) << "only entries READDIR called folders are confirmed";
}

TEST_F(RemoteFSScriptedTest, SkipsAreCountedBeyondTheRecordedThousandAndRootChildrenHaveOneSlash) {
    {
        std::lock_guard guard(lock);
        std::vector<SFTPNameEntry> bad;
        for (int i = 0; i < 1500; ++i) bad.push_back(entry("bad/" + std::to_string(i), fileAttributes(1)));
        folders["/"] = {bad, {entry("sub", folderAttributes())}};
        attributes["/sub"] = folderAttributes();
    }
    const auto listed = test::drain(fs->list(path("/")));
    ASSERT_FALSE(listed.failure);
    EXPECT_EQ(listed.summary->skippedCount, 1500);
    ASSERT_EQ(listed.summary->skipped.size(), 1000u);
    EXPECT_EQ(listed.summary->skipped.back().name, "bad/999");
    EXPECT_EQ(listed.names(), std::vector<std::string>{"sub"});
    const auto requests = server().requests();
    EXPECT_TRUE(std::any_of(requests.begin(), requests.end(), [](const test::FakeRequest& r) {
        return r.type == SFTPPacketType::lstat && r.path == "/sub";
    }));
}

TEST_F(RemoteFSScriptedTest, EndlessEmptyRepliesEndWithOverflowAndOneClose) {
    {
        std::lock_guard guard(lock);
        endless["/spin"] = true;
    }
    fs->setListingEntryLimit(100);
    const auto listed = test::drain(fs->list(path("/spin")));
    ASSERT_TRUE(listed.failure);
    EXPECT_EQ(*listed.failure, AnyError(RemoteFSError::posix(EOVERFLOW, path("/spin"))));
    EXPECT_FALSE(listed.summary);
    EXPECT_EQ(server().count(SFTPPacketType::readdir), 101u);
    EXPECT_TRUE(server().waitFor(SFTPPacketType::close, 1));
}

TEST_F(RemoteFSScriptedTest, ListingsAreBoundedByTheBytesOfTheirNamesToo) {
    // Four replies of ten 160-byte names each: 6400 bytes in all.
    std::vector<std::vector<SFTPNameEntry>> replies(4);
    for (std::size_t r = 0; r < replies.size(); ++r)
        for (std::size_t i = 0; i < 10; ++i)
            replies[r].push_back(entry(std::string(157, 'n') + std::to_string(r * 10 + i + 100), fileAttributes(1)));
    {
        std::lock_guard guard(lock);
        folders["/long"] = replies;
    }
    const std::pair<std::int64_t, std::size_t> cases[] = {{6400, 4}, {6399, 3}, {1600, 1}};
    for (const auto& [limit, batches] : cases) {
        SCOPED_TRACE(limit);
        test::CategoryLog log("session");
        fs->setListingByteLimit(limit);
        const auto listed = test::drain(fs->list(path("/long")));
        EXPECT_EQ(listed.batches.size(), batches);
        if (limit == 6400) {
            EXPECT_FALSE(listed.failure);
            EXPECT_TRUE(listed.summary);
            continue;
        }
        ASSERT_TRUE(listed.failure);
        EXPECT_EQ(*listed.failure, AnyError(RemoteFSError::posix(EOVERFLOW, path("/long"))));
        EXPECT_TRUE(log.has("listing given up after " + std::to_string(limit) + " bytes of names"));
    }
}

TEST_F(RemoteFSScriptedTest, LostConnectionWhileConfirmingFailsTheListingAfterEarlierBatches) {
    {
        std::lock_guard guard(lock);
        folders["/srv"] = {{entry("first", fileAttributes(1))}, {entry("d", folderAttributes())}};
        attributes["/srv/d"] = std::uint32_t{7};
    }
    const auto listed = test::drain(fs->list(path("/srv")));
    EXPECT_EQ(listed.names(), std::vector<std::string>{"first"});
    ASSERT_TRUE(listed.failure);
    EXPECT_EQ(*listed.failure, AnyError(RemoteFSError::notConnected(fs->connectionID())));
}

TEST_F(RemoteFSScriptedTest, RealPathAnswersThatAreNotCanonicalFailAndAreNotCached) {
    for (const char* answer : {"srv", "//srv", "/srv/./x", "/srv/", "/srv/../etc"}) {
        SCOPED_TRACE(answer);
        {
            std::lock_guard guard(lock);
            folders["/srv"] = {{entry("a", fileAttributes(1))}};
            realpaths["/srv"] = answer;
        }
        const auto listed = test::drain(fs->list(path("/srv")));
        EXPECT_EQ(listed.errnoValue(), EINVAL);
        EXPECT_TRUE(listed.batches.empty());
        EXPECT_EQ(fs->realpathCacheSize(), 0u);
    }
    EXPECT_EQ(server().count(SFTPPacketType::opendir), 0u);
}

TEST_F(RemoteFSScriptedTest, StatusesAndStallsBecomeTheirErrors) {
    {
        std::lock_guard guard(lock);
        attributes["/lost"] = std::uint32_t{7};
        attributes["/gone"] = std::uint32_t{2};
        attributes["/denied"] = std::uint32_t{3};
        attributes["/stall"] = noAnswer;
    }
    EXPECT_EQ(fs->stat(path("/lost")).error(), AnyError(RemoteFSError::notConnected(fs->connectionID())));
    EXPECT_EQ(fs->stat(path("/gone")).error(), AnyError(RemoteFSError::posix(ENOENT, path("/gone"))));
    EXPECT_EQ(fs->resolvedKind(path("/denied")).error(), AnyError(RemoteFSError::posix(EACCES, path("/denied"))));
    EXPECT_EQ(test::drain(fs->readContents(path("/lost"))).failure,
              AnyError(RemoteFSError::notConnected(fs->connectionID())));

    auto stalled = std::async(std::launch::async, [&] { return fs->stat(path("/stall")); });
    ASSERT_TRUE(server().waitFor(SFTPPacketType::lstat, 4));
    ASSERT_TRUE(test::eventually([&] { return !sessions[0]->isSending(); }));
    clock.advance(RemoteFSLimits::interactiveRequestDeadline);
    EXPECT_EQ(stalled.get().error(), AnyError(RemoteFSError::timedOut(path("/stall"))));
}

TEST_F(RemoteFSScriptedTest, RealPathCacheDropsStaleEntriesOnceItHoldsMoreThanItsBound) {
    const auto file = [](int folder) { return "/d" + std::to_string(folder) + "/f"; };
    {
        std::lock_guard guard(lock);
        for (int i = 0; i <= 4097; ++i) attributes[file(i)] = fileAttributes(1);
    }
    for (int i = 0; i < 4097; ++i) ASSERT_TRUE(fs->stat(path(file(i))));
    EXPECT_EQ(fs->realpathCacheSize(), 4097u) << "nothing is stale yet";
    clock.advance(RemoteFSLimits::realpathCacheLifetime);
    auto item = fs->stat(path(file(4097)));
    ASSERT_TRUE(item);
    EXPECT_EQ(item->id, filekitcore::FileID::remote(path(file(4097))));
    EXPECT_EQ(fs->realpathCacheSize(), 1u);
}

TEST_F(RemoteFSScriptedTest, WirePathsAreCheckedBeforeAnythingIsSent) {
    const auto other = filekitcore::FSPath(filekitcore::FSEndpoint::sftp({}), "/a");
    const std::string longest = repeated("\xF0\x90\x80\x80", 127) + "a";
    std::string deep;
    while (deep.size() + 256 < 4096) deep += "/" + std::string(255, 'd');
    const std::string exact = deep + "/" + std::string(4096 - deep.size() - 3, 'e') + "/e";
    ASSERT_EQ(exact.size(), 4096u);
    struct Case {
        filekitcore::FSPath path;
        std::int32_t errnoValue;  // 0: sent
    };
    const Case cases[] = {
        {path("/" + longest), 0},
        {path("/" + repeated("\xF0\x90\x80\x80", 128)), EINVAL},
        {path(exact), 0},
        {path(exact + "e"), ENAMETOOLONG},
        {other, EINVAL},
        {filekitcore::FSPath(filekitcore::FSEndpoint::sftp(fs->connectionID()), "rel"), EINVAL},
        {filekitcore::FSPath(filekitcore::FSEndpoint::sftp(fs->connectionID()), {"a", ".."}, true), EINVAL},
        {filekitcore::FSPath(filekitcore::FSEndpoint::sftp(fs->connectionID()), {"a", std::string("b\0", 2)}, true), EINVAL},
    };
    for (const auto& c : cases) {
        const auto before = server().requests().size();
        const auto result = fs->stat(c.path);
        if (c.errnoValue == 0) {
            EXPECT_EQ(server().requests().size(), before + 1) << c.path.posix().substr(0, 40);
        } else {
            EXPECT_EQ(result.error(), AnyError(RemoteFSError::posix(c.errnoValue, c.path)));
            EXPECT_EQ(server().requests().size(), before);
        }
    }
    EXPECT_EQ(RemoteFS::parentWire("/"), std::nullopt);
    EXPECT_EQ(RemoteFS::parentWire("a"), std::nullopt);
    EXPECT_EQ(RemoteFS::parentWire("/a"), "/");
    EXPECT_EQ(RemoteFS::parentWire("/a/b"), "/a");
    EXPECT_EQ(fs->trashItem(other).error(), AnyError(filekitcore::WriteError::posix(EINVAL, other)));
    EXPECT_EQ(fs->trashItem(path("/a")).error(), AnyError(filekitcore::WriteError::posix(ENOTSUP, path("/a"))));
    EXPECT_EQ(fs->swapKeepingDisplaced(other, path("/b")).error(),
              AnyError(filekitcore::WriteError::posix(ENOTSUP, path("/b"))));
    fs->sessionLost();
    EXPECT_EQ(fs->cloneContents(path("/a"), path("/b")), filekitcore::CloneOutcome::unsupported);
    EXPECT_TRUE(fs->flushTemp(path("/a"), filekitcore::Durability::full));
}

TEST_F(RemoteFSScriptedTest, ReadRepliesInReverseOrderComeOutInFileOrder) {
    std::vector<test::FakeRequest> reads;
    {
        std::lock_guard guard(lock);
        attributes["/f"] = fileAttributes(100000);
        onRead = [&reads](test::FakeSFTPServer& fake, const test::FakeRequest& r) {
            reads.push_back(r);  // on the session's writer thread only
            if (reads.size() < 5) return;
            for (auto it = reads.rbegin(); it != reads.rend(); ++it) {
                if (it->offset >= 100000) {
                    fake.reply(test::FakeReply::status(it->id, 1));
                } else {
                    fake.reply(test::FakeReply::data(it->id, pattern(it->offset, it->length)));
                }
            }
        };
    }
    const auto read = test::drain(fs->transferContents(path("/f")));
    ASSERT_FALSE(read.failure) << read.failure->describe();
    EXPECT_EQ(read.bytes, pattern(0, 100000));
    EXPECT_EQ(read.chunks, 4u);
    ASSERT_EQ(reads.size(), 5u);
    std::vector<std::pair<std::uint64_t, std::uint32_t>> planned;
    for (const auto& r : reads) planned.emplace_back(r.offset, r.length);
    EXPECT_EQ(planned, (std::vector<std::pair<std::uint64_t, std::uint32_t>>{
                           {0, 32768}, {32768, 32768}, {65536, 32768}, {98304, 1696}, {100000, 32768}}));
    EXPECT_TRUE(server().waitFor(SFTPPacketType::close, 1));
}

TEST_F(RemoteFSScriptedTest, ChunkFollowsTheAnnouncedReadLength) {
    const std::pair<std::uint64_t, std::uint32_t> cases[] = {
        {4096, 4096}, {16777216, 32768}, {0, 32768}, {300000, 261120}, {16777215, 261120}};
    for (const auto& [announced, chunk] : cases) {
        SCOPED_TRACE(announced);
        fs.reset();
        SFTPServerLimits limits;
        limits.maxReadLength = announced;
        const auto index = servers.size();
        connect(limits);
        {
            std::lock_guard guard(lock);
            attributes["/big"] = fileAttributes(1 << 20);
            onRead = [](test::FakeSFTPServer& fake, const test::FakeRequest& r) {
                fake.reply(test::FakeReply::data(r.id, pattern(r.offset, r.length)));
            };
        }
        auto stream = fs->readContents(path("/big"));
        auto first = stream.next();
        ASSERT_TRUE(first && *first);
        EXPECT_EQ((*first)->size(), chunk);
        EXPECT_EQ(server(index).requests().back().length, chunk);
    }
}

TEST_F(RemoteFSScriptedTest, ShortReplyIsTheEndAndAStoppedReaderClosesOnce) {
    {
        std::lock_guard guard(lock);
        attributes["/short"] = fileAttributes(100000);
        attributes["/big"] = fileAttributes(10 << 20);
        onRead = [](test::FakeSFTPServer& fake, const test::FakeRequest& r) {
            if (r.path.starts_with("file#1")) {  // the short file: 1000 bytes, then the end
                if (r.offset >= 1000) return fake.reply(test::FakeReply::status(r.id, 1));
                return fake.reply(test::FakeReply::data(r.id, pattern(r.offset, 1000)));
            }
            fake.reply(test::FakeReply::data(r.id, pattern(r.offset, r.length)));
        };
    }
    const auto shortRead = test::drain(fs->readContents(path("/short")));
    ASSERT_FALSE(shortRead.failure);
    EXPECT_EQ(shortRead.bytes, pattern(0, 1000));
    EXPECT_EQ(shortRead.chunks, 1u);
    ASSERT_TRUE(server().waitFor(SFTPPacketType::close, 1));

    {
        auto stream = fs->transferContents(path("/big"));
        auto first = stream.next();
        ASSERT_TRUE(first && *first);
    }  // the consumer stops after its first chunk
    ASSERT_TRUE(server().waitFor(SFTPPacketType::close, 2));
    EXPECT_TRUE(test::eventually([&] { return sessions[0]->openHandleSlots() == 0; }));
    // Reads not sent by then never go out: nothing follows the close but nothing.
    const auto requests = server().requests();
    EXPECT_EQ(requests.back().type, SFTPPacketType::close);
    EXPECT_LE(std::count_if(requests.begin(), requests.end(),
                            [](const test::FakeRequest& r) { return r.type == SFTPPacketType::read && r.path == "file#2"; }),
              RemoteFSLimits::transferWindow);
    EXPECT_EQ(server().count(SFTPPacketType::close), 2u);
}

TEST_F(RemoteFSScriptedTest, ListingKeepsItsSessionAndAConsumerThatStopsClosesOnce) {
    {
        std::lock_guard guard(lock);
        folders["/srv"] = {{entry("one", fileAttributes(1))}, {entry("two", fileAttributes(2))}};
        readdirHolds["/srv"] = 2;
    }
    auto stream = fs->list(path("/srv"));
    auto first = stream.next();
    ASSERT_TRUE(first && *first);
    ASSERT_TRUE(server().waitFor(SFTPPacketType::readdir, 2));
    // A new session arrives while the listing waits: the listing stays with its own.
    auto second = connect();
    fs->replaceSession(second);
    {
        auto dropped = std::move(stream);  // the consumer goes away
    }
    ASSERT_TRUE(server().waitFor(SFTPPacketType::close, 1));
    EXPECT_EQ(server().count(SFTPPacketType::readdir), 2u);
    EXPECT_EQ(server().count(SFTPPacketType::close), 1u);
    EXPECT_EQ(server(1).count(SFTPPacketType::opendir), 0u);

    {
        std::lock_guard guard(lock);
        readdirHolds.clear();
    }
    const auto listed = test::drain(fs->list(path("/srv")));
    EXPECT_EQ(listed.names(), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(server(1).count(SFTPPacketType::opendir), 1u);
}

TEST_F(RemoteFSScriptedTest, GenericFailuresOfFolderRequestsAreLookedAtAgain) {
    {
        std::lock_guard guard(lock);
        statuses[SFTPPacketType::rmdir] = 4;
        statuses[SFTPPacketType::mkdir] = 4;
        statuses[SFTPPacketType::remove] = 3;
        folders["/empty"] = {{entry(".", folderAttributes()), entry("..", folderAttributes())}};
        folders["/full"] = {{entry(".", folderAttributes()), entry("x", fileAttributes(1))}};
        attributes["/empty"] = folderAttributes();
        attributes["/full"] = folderAttributes();
        attributes["/file"] = fileAttributes(1);
    }
    const auto failure = [](const filekitcore::FSResult<void>& result) {
        return result ? 0 : result.error().errnoValue().value_or(-1);
    };
    EXPECT_EQ(failure(fs->removeDirectory(path("/empty"))), EIO);
    EXPECT_EQ(failure(fs->removeDirectory(path("/full"))), ENOTEMPTY);
    EXPECT_EQ(failure(fs->removeDirectory(path("/file"))), ENOTDIR);
    EXPECT_EQ(failure(fs->removeDirectory(path("/missing"))), ENOENT);
    EXPECT_EQ(failure(fs->makeDirectory(path("/full"))), EEXIST);
    EXPECT_EQ(failure(fs->makeDirectory(path("/missing"))), EIO);
    EXPECT_EQ(failure(fs->removeFile(path("/full"))), EPERM);
    EXPECT_EQ(failure(fs->removeFile(path("/file"))), EACCES);
    EXPECT_TRUE(test::eventually([&] { return server().count(SFTPPacketType::close) == 2; }))
        << "the folders looked into are closed";
    fs->sessionLost();
    EXPECT_EQ(fs->makeDirectory(path("/new")).error(), AnyError(filekitcore::WriteError::posix(ENOTCONN, path("/new"))));
}

TEST_F(RemoteFSScriptedTest, ACaseFoldingServerAsksForAnIntermediateName) {
    {
        std::lock_guard guard(lock);
        attributes["/A.txt"] = fileAttributes(1);  // the server finds a.txt under this name
        attributes["/d/B.txt"] = fileAttributes(1);
        folders["/"] = {{entry("a.txt", fileAttributes(1))}};
        folders["/d"] = {{entry("b.txt", fileAttributes(1)), entry("B.txt", fileAttributes(1))}};
    }
    EXPECT_EQ(fs->relocate(path("/a.txt"), path("/A.txt")).error().errnoValue(), EINVAL);
    EXPECT_EQ(fs->relocate(path("/d/b.txt"), path("/d/B.txt")).error().errnoValue(), EEXIST);
    EXPECT_TRUE(RemoteFS::isCaseOnlyRename(path("/a/x.TXT"), path("/a/X.txt")));
    EXPECT_FALSE(RemoteFS::isCaseOnlyRename(path("/a/\xC3\xA9"), path("/a/e\xCC\x81"))) << "accents alone are no case";
    EXPECT_FALSE(RemoteFS::isCaseOnlyRename(path("/a/x"), path("/b/X")));
}

TEST_F(RemoteFSScriptedTest, MovesOntoOneKeyWaitInTheirOrder) {
    {
        std::lock_guard guard(lock);
        attributes["/dest"] = noAnswer;  // the first holder stalls until its deadline
        for (const char* name : {"/DEST", "/Dest"}) attributes[name] = std::uint32_t{2};
    }
    const auto key = RemoteFS::reservationKey("/dest");
    EXPECT_EQ(RemoteFS::reservationKey("/DEST"), key);
    EXPECT_EQ(RemoteFS::reservationKey("/de\xCC\x81st"), RemoteFS::reservationKey("/D\xC3\x89ST"));
    auto holder = std::async(std::launch::async, [&] { return fs->relocate(path("/src"), path("/dest")); });
    ASSERT_TRUE(server().waitFor(SFTPPacketType::lstat, 1));
    std::vector<std::future<filekitcore::FSResult<void>>> waiters;
    const char* names[] = {"/DEST", "/Dest"};
    // The waiters' job lane lets them wait longer than the holder's interactive request takes.
    const auto job = filekitcore::TaskContext::makeRoot().withLane(filekitcore::RemoteRequestLane::job);
    for (std::size_t i = 0; i < 2; ++i) {
        waiters.push_back(std::async(std::launch::async, [&, name = names[i]] {
            filekitcore::TaskContext::Scope scope(job);
            return fs->relocate(path("/src"), path(name));
        }));
        ASSERT_TRUE(test::eventually([&] { return fs->nameWaiterCount(key) == i + 1; }));
    }
    ASSERT_TRUE(test::eventually([&] { return !sessions[0]->isSending(); }));
    clock.advance(RemoteFSLimits::interactiveRequestDeadline);
    EXPECT_EQ(holder.get().error().errnoValue(), ETIMEDOUT);
    for (auto& waiter : waiters) EXPECT_EQ(waiter.get().error().errnoValue(), ENOTSUP);  // RENAME refused by the script
    std::vector<std::string> lstats;
    for (const auto& r : server().requests())
        if (r.type == SFTPPacketType::lstat) lstats.push_back(r.path);
    EXPECT_EQ(lstats, (std::vector<std::string>{"/dest", "/DEST", "/Dest"}));
    EXPECT_EQ(fs->nameReservationCount(), 0u);
}

TEST_F(RemoteFSScriptedTest, AWaitForANameEndsAtItsLanesDeadlineAndLeavesTheLine) {
    {
        std::lock_guard guard(lock);
        attributes["/dest"] = noAnswer;  // the holder, on the job lane, stalls for 30 s
        attributes["/DEST"] = std::uint32_t{2};
    }
    const auto key = RemoteFS::reservationKey("/dest");
    const auto job = filekitcore::TaskContext::makeRoot().withLane(filekitcore::RemoteRequestLane::job);
    auto onJobLane = [&](const char* name) {
        return std::async(std::launch::async, [&, name] {
            filekitcore::TaskContext::Scope scope(job);
            return fs->relocate(path("/src"), path(name));
        });
    };
    auto holder = onJobLane("/dest");
    ASSERT_TRUE(server().waitFor(SFTPPacketType::lstat, 1));
    ASSERT_TRUE(test::eventually([&] { return !sessions[0]->isSending(); }));
    auto impatient = std::async(std::launch::async, [&] { return fs->commit(path("/.t"), path("/Dest"), CommitMode::create); });
    ASSERT_TRUE(test::eventually([&] { return fs->nameWaiterCount(key) == 1; }));
    clock.advance(RemoteFSLimits::interactiveRequestDeadline);
    if (impatient.wait_for(10s) != std::future_status::ready) {
        sessions[0]->shutdown();  // lets the holder go, so that the test cannot hang
        FAIL() << "the wait for the name has no deadline";
    }
    EXPECT_EQ(impatient.get().error(), AnyError(filekitcore::WriteError::posix(ETIMEDOUT, path("/Dest"))));
    EXPECT_EQ(fs->nameWaiterCount(key), 0u);
    // A waiter that came later is still handed the key when the holder's request runs out.
    auto patient = onJobLane("/DEST");
    ASSERT_TRUE(test::eventually([&] { return fs->nameWaiterCount(key) == 1; }));
    clock.advance(RemoteFSLimits::jobRequestDeadline - RemoteFSLimits::interactiveRequestDeadline);
    EXPECT_EQ(holder.get().error().errnoValue(), ETIMEDOUT);
    EXPECT_EQ(patient.get().error().errnoValue(), ENOTSUP);  // it got the key: RENAME refused by the script
    EXPECT_EQ(fs->nameReservationCount(), 0u);
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::remotefs
