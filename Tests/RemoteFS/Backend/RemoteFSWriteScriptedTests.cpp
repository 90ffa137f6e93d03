// Writing, creating, copying and editor metadata against a scripted server: refusals, held and
// failed WRITEs, free-space answers and long names a real sftp-server cannot be made to give.

#include "RemoteFS/Backend/ScriptedRemoteFS.h"

#include "FileKitCore/Concurrency/TaskContext.h"
#include "RemoteFS/RemoteFSLimits.h"
#include "RemoteFS/Support/CategoryLog.h"
#include "RemoteFS/Support/Eventually.h"

#include <gtest/gtest.h>

#include <deque>
#include <future>

namespace zorvik::remotefs {
namespace ZORVIK_UNITY_ID {

using namespace std::chrono_literals;
using filekitcore::AnyError;
using filekitcore::Block;
using filekitcore::FileKind;
using filekitcore::TaskContext;
using filekitcore::TransferAdoption;
using filekitcore::TransferAttributes;
using filekitcore::WriteError;
using test::FakeReply;
using test::FakeRequest;
using test::FakeSFTPServer;

const TransferAttributes plainAttributes(0644, {1000, 0});

SFTPBytes statvfsReply(std::uint32_t id, std::uint64_t fragment, std::uint64_t available, std::uint64_t fsid = 1) {
    SFTPPacketWriter writer(SFTPPacketType::extendedReply);
    writer.u32(id).u64(fragment).u64(fragment).u64(1000).u64(500).u64(available).u64(0).u64(0).u64(0).u64(fsid).u64(0).u64(255);
    return writer.packet();
}

std::int32_t errnoOf(const filekitcore::FSResult<void>& result) {
    return result ? 0 : result.error().errnoValue().value_or(-1);
}

class RemoteFSWriteScriptedTest : public test::ScriptedRemoteFS {
protected:
    void script(std::function<bool(FakeSFTPServer&, const FakeRequest&)> answer) {
        std::lock_guard guard(lock);
        custom = std::move(answer);
    }
    std::vector<FakeRequest> requestsOf(SFTPPacketType type, std::size_t index = 0) {
        std::vector<FakeRequest> found;
        for (const auto& r : server(index).requests())
            if (r.type == type) found.push_back(r);
        return found;
    }
};

TEST_F(RemoteFSWriteScriptedTest, OneMegabyteGoesAsThirtyTwoWritesWithSixteenUnansweredAtMost) {
    // WRITE replies are held; the oldest is answered once sixteen wait, the rest once all came.
    std::mutex heldLock;
    std::deque<std::uint32_t> held;
    std::size_t seen = 0;
    std::size_t most = 0;
    script([&](FakeSFTPServer& fake, const FakeRequest& r) {
        if (r.type != SFTPPacketType::write) return false;
        std::lock_guard guard(heldLock);
        held.push_back(r.id);
        most = std::max(most, held.size());
        if (++seen >= 32) {
            for (const auto id : held) fake.reply(FakeReply::status(id, 0));
            held.clear();
        } else if (held.size() == 16) {
            fake.reply(FakeReply::status(held.front(), 0));
            held.pop_front();
        }
        return true;
    });
    statuses[SFTPPacketType::fsetstat] = 0;
    auto written = std::async(std::launch::async, [&] {
        // The job lane's WRITEs go in the bulk lane, which admits more than the window.
        TaskContext::Scope job(TaskContext().withLane(filekitcore::RemoteRequestLane::job));
        return fs->writeContents(test::streamOf({Block(1048576, 7)}), path("/srv/.t1"), 1048576, plainAttributes, nullptr);
    });
    ASSERT_TRUE(written.get());
    const auto writes = requestsOf(SFTPPacketType::write);
    ASSERT_EQ(writes.size(), 32u);
    for (std::size_t i = 0; i < writes.size(); ++i) {
        EXPECT_EQ(writes[i].offset, i * 32768);
        EXPECT_EQ(writes[i].length, 32768u);
    }
    EXPECT_EQ(most, 16u);
    const auto open = requestsOf(SFTPPacketType::open).at(0);
    EXPECT_EQ(open.flags, 0x2Au);
    EXPECT_EQ(open.attributes, (SFTPAttributes{.permissions = 0600}));
}

TEST_F(RemoteFSWriteScriptedTest, ChunkFollowsTheServersWriteLengthWithinBounds) {
    statuses[SFTPPacketType::write] = 0;
    statuses[SFTPPacketType::fsetstat] = 0;
    const std::pair<std::uint64_t, std::uint32_t> cases[] = {
        {16777215, 261120}, {16777216, 32768}, {0, 32768}, {4096, 4096}};
    std::size_t index = 0;
    for (const auto& [announced, chunk] : cases) {
        SCOPED_TRACE(announced);
        fs->replaceSession(connect(SFTPServerLimits{0, 0, announced, 0}));
        ++index;
        ASSERT_TRUE(fs->writeContents(test::streamOf({Block(300000, 1)}), path("/srv/.t"), 300000, plainAttributes,
                                      nullptr));
        const auto writes = requestsOf(SFTPPacketType::write, index);
        ASSERT_FALSE(writes.empty());
        EXPECT_EQ(writes.front().length, chunk);
    }
}

TEST_F(RemoteFSWriteScriptedTest, FailedWritesReportTheFirstFailureOrTheFreeSpace) {
    // Four of five WRITEs fail: with FAILURE the folder's free space decides between ENOSPC and
    // EIO; any other status is reported as itself.
    struct Case {
        std::uint32_t status;
        bool statvfs;
        std::uint64_t availableBlocks;  // of 4096 bytes
        std::int32_t expected;
    };
    const Case cases[] = {
        {4, true, 7, ENOSPC},    // 28672 bytes: less than a chunk
        {4, true, 8, EIO},       // 32768 bytes: a chunk still fits
        {4, false, 0, EIO},      // nothing to ask
        {3, true, 0, EACCES},
        {4, true, (1ull << 62), EIO},  // the product overflows
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.status << " " << c.statvfs << " " << c.availableBlocks);
        std::vector<std::pair<std::string, std::string>> extensions{{"posix-rename@openssh.com", "1"}};
        if (c.statvfs) extensions.emplace_back("statvfs@openssh.com", "2");
        const auto session = connect(std::nullopt, extensions);
        fs->replaceSession(session);
        auto& fake = *servers.back();
        std::atomic<int> writes{0};
        script([&](FakeSFTPServer& server, const FakeRequest& r) {
            if (r.type == SFTPPacketType::write) {
                server.reply(FakeReply::status(r.id, ++writes == 1 ? 0 : c.status));
                return true;
            }
            if (r.type == SFTPPacketType::extended && r.path == "statvfs@openssh.com") {
                server.reply(statvfsReply(r.id, 4096, c.availableBlocks));
                return true;
            }
            return false;
        });
        const auto result = fs->writeContents(test::streamOf({Block(5 * 32768, 1)}), path("/srv/.t"), 5 * 32768,
                                              plainAttributes, nullptr);
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error(), AnyError(WriteError::posix(c.expected, path("/srv/.t"))));
        EXPECT_TRUE(fake.waitFor(SFTPPacketType::close, 1)) << "the handle is closed in the background";
        EXPECT_EQ(fake.count(SFTPPacketType::remove), 0u) << "the temporary file is left for the caller";
        script(nullptr);
    }
}

TEST_F(RemoteFSWriteScriptedTest, CarriedAttributesAreRefusedQuietlyAndTimesOutsideTheWireAreLeftOut) {
    statuses[SFTPPacketType::write] = 0;
    statuses[SFTPPacketType::fsetstat] = 3;
    test::CategoryLog log("session");
    const std::pair<std::int64_t, bool> times[] = {{1000, true}, {-1, false}, {4294967295, true}, {4294967296, false}};
    for (const auto& [seconds, sent] : times) {
        SCOPED_TRACE(seconds);
        ASSERT_TRUE(fs->writeContents(test::streamOf({}), path("/srv/.t"), 0, TransferAttributes(04755, {seconds, 5}),
                                      nullptr));
        const auto set = requestsOf(SFTPPacketType::fsetstat).back().attributes;
        ASSERT_TRUE(set);
        EXPECT_EQ(set->permissions, 0755u);
        EXPECT_EQ(set->mtime.has_value(), sent);
        EXPECT_EQ(set->atime, set->mtime);
        EXPECT_FALSE(set->uid);
    }
    EXPECT_EQ(server().count(SFTPPacketType::write), 0u) << "an empty stream sends no WRITE";
    EXPECT_EQ(server().count(SFTPPacketType::close), 4u);
    const auto lines = log.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "fsetstat failed, copy kept: <private>"), 4);
}

TEST_F(RemoteFSWriteScriptedTest, AdoptionSetsOwnerThenModeAndChecksItOnce) {
    // What the server does with owner changes and what FSTAT then shows decide the requests.
    struct Case {
        const char* name;
        std::uint32_t ownerStatus;        // answer to the owner FSETSTAT
        std::optional<std::uint32_t> fstatUid;  // what FSTAT shows (none: FSTAT fails)
        std::uint32_t fstatMode;
        std::size_t fsetstats;            // FSETSTATs sent
        std::int32_t expected;
    };
    const Case cases[] = {
        {"owner taken, mode taken", 0, 65534, 02755, 2, 0},
        {"owner taken, mode not taken", 0, 65534, 0755, 3, 0},
        {"owner refused, file not ours", 3, 0, 0600, 1, 0},
        {"owner refused, already ours", 8, 65534, 02755, 2, 0},
        {"owner refused, fstat fails", 4, std::nullopt, 0, 1, EIO},
        {"owner fails otherwise", 5, 65534, 0, 1, EINVAL},
    };
    const TransferAttributes adopted(0755, {1000, 0}, TransferAdoption(65534, 65534, 02755));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs->replaceSession(connect());
        auto& fake = *servers.back();
        script([&](FakeSFTPServer& server, const FakeRequest& r) {
            if (r.type == SFTPPacketType::write) {
                server.reply(FakeReply::status(r.id, 0));
            } else if (r.type == SFTPPacketType::fsetstat) {
                server.reply(FakeReply::status(r.id, r.attributes && r.attributes->uid ? c.ownerStatus : 0));
            } else if (r.type == SFTPPacketType::fstat) {
                if (!c.fstatUid) {
                    server.reply(FakeReply::status(r.id, 4));
                    return true;
                }
                SFTPAttributes shown = test::fileAttributes(3);
                shown.uid = *c.fstatUid;
                shown.gid = *c.fstatUid;
                shown.permissions = S_IFREG | c.fstatMode;
                server.reply(FakeReply::attrs(r.id, shown));
            } else {
                return false;
            }
            return true;
        });
        const auto result = fs->writeContents(test::streamOf({Block(3, 1)}), path("/srv/.t"), 3, adopted, nullptr);
        EXPECT_EQ(errnoOf(result), c.expected);
        const auto sets = requestsOf(SFTPPacketType::fsetstat, servers.size() - 1);
        ASSERT_EQ(sets.size(), c.fsetstats);
        EXPECT_EQ(sets[0].attributes, (SFTPAttributes{.uid = 65534, .gid = 65534}));
        for (std::size_t i = 1; i < sets.size(); ++i)
            EXPECT_EQ(sets[i].attributes, (SFTPAttributes{.permissions = 02755})) << "set-id bits go as given";
        EXPECT_TRUE(fake.waitFor(SFTPPacketType::close, 1));
        script(nullptr);
    }
}

TEST_F(RemoteFSWriteScriptedTest, CancellingMidWriteEndsEveryWriteBeforeReporting) {
    script([&](FakeSFTPServer&, const FakeRequest& r) {
        return r.type == SFTPPacketType::write;  // never answered
    });
    const TaskContext context = TaskContext::makeRoot().withLane(filekitcore::RemoteRequestLane::job);
    auto written = std::async(std::launch::async, [&] {
        TaskContext::Scope scope(context);
        return fs->writeContents(test::streamOf({Block(40 * 32768, 1)}), path("/srv/.t"), 40 * 32768,
                                 plainAttributes, nullptr);
    });
    ASSERT_TRUE(server().waitFor(SFTPPacketType::write, 16));
    context.requestStop();
    const auto result = written.get();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), AnyError(WriteError::cancelled(path("/srv/.t"))));
    // Counted as sent, not as handled: the server may still be reading the last one.
    EXPECT_EQ(server().count(SFTPPacketType::write), 16u);
    EXPECT_EQ(sessions[0]->outstandingCount(SFTPRequestPriority::bulk), 0)
        << "no WRITE of the file is still in flight";
    EXPECT_TRUE(server().waitFor(SFTPPacketType::close, 1));
}

TEST_F(RemoteFSWriteScriptedTest, ASilentServerStallsABulkWrite) {
    script([&](FakeSFTPServer&, const FakeRequest& r) { return r.type == SFTPPacketType::write; });
    auto written = std::async(std::launch::async, [&] {
        TaskContext::Scope scope(TaskContext().withLane(filekitcore::RemoteRequestLane::job));
        return fs->writeContents(test::streamOf({Block(4 * 32768, 1)}), path("/srv/.t"), 4 * 32768, plainAttributes,
                                 nullptr);
    });
    ASSERT_TRUE(server().waitFor(SFTPPacketType::write, 4));
    const auto stalledAt = clock.now() + RemoteFSLimits::bulkStallDeadline;
    ASSERT_TRUE(clock.waitForSleeperUntil(stalledAt, 10000ms));
    clock.advance(RemoteFSLimits::bulkStallDeadline);
    const auto result = written.get();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), AnyError(WriteError::posix(ETIMEDOUT, path("/srv/.t"))));
}

TEST_F(RemoteFSWriteScriptedTest, ExclusiveCreateCleansUpAfterAFailedCloseOnlyWhenItCan) {
    SFTPAttributes empty = test::fileAttributes(0, 2000);
    empty.uid = 5;
    empty.gid = 5;
    SFTPAttributes other = empty;
    other.size = 10;
    struct Case {
        const char* name;
        bool fstatAnswers;
        std::optional<SFTPAttributes> lstat;  // none: fails
        std::uint32_t removeStatus;
        bool leftBehind;
        std::size_t removes;
    };
    const Case cases[] = {
        {"removed", true, empty, 0, false, 1},
        {"removal fails", true, empty, 3, true, 1},
        {"cannot look", true, std::nullopt, 0, true, 0},
        {"changed meanwhile", true, other, 0, false, 0},
        {"no fstat", false, empty, 0, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs->replaceSession(connect());
        auto& fake = *servers.back();
        script([&](FakeSFTPServer& server, const FakeRequest& r) {
            switch (r.type) {
                case SFTPPacketType::fstat:
                    server.reply(c.fstatAnswers ? FakeReply::attrs(r.id, empty) : FakeReply::status(r.id, 8));
                    return true;
                case SFTPPacketType::close: server.reply(FakeReply::status(r.id, 3)); return true;
                case SFTPPacketType::lstat:
                    server.reply(c.lstat ? FakeReply::attrs(r.id, *c.lstat) : FakeReply::status(r.id, 6));
                    return true;
                case SFTPPacketType::remove: server.reply(FakeReply::status(r.id, c.removeStatus)); return true;
                default: return false;
            }
        });
        const auto created = fs->createExclusive(path("/srv/new"));
        ASSERT_FALSE(created);
        const auto* left = created.error().as<filekitcore::CreatedFileLeftBehind>();
        EXPECT_EQ(left != nullptr, c.leftBehind);
        EXPECT_EQ(created.error().errnoValue(), EACCES) << "the error of the CLOSE";
        if (left) {
            EXPECT_EQ(left->path, path("/srv/new"));
            EXPECT_EQ(left->identity.size, 0);
            EXPECT_EQ(left->identity.modified.seconds, 2000);
        }
        EXPECT_EQ(fake.count(SFTPPacketType::remove), c.removes);
        EXPECT_EQ(requestsOf(SFTPPacketType::open, servers.size() - 1).at(0).attributes,
                  (SFTPAttributes{.permissions = 0644}));
        script(nullptr);
    }

    // A failed FSTAT alone is no error: the file is made, without identity.
    fs->replaceSession(connect());
    script([&](FakeSFTPServer& server, const FakeRequest& r) {
        if (r.type != SFTPPacketType::fstat) return false;
        server.reply(FakeReply::status(r.id, 4));
        return true;
    });
    const auto created = fs->createExclusive(path("/srv/new"));
    ASSERT_TRUE(created) << created.error().describe();
    EXPECT_FALSE(created->identity);
}

TEST_F(RemoteFSWriteScriptedTest, CopyOfASourceThatShrankFailsOnTheSource) {
    statuses[SFTPPacketType::write] = 0;
    statuses[SFTPPacketType::fsetstat] = 0;
    {
        std::lock_guard guard(lock);
        attributes["/srv/shrinking"] = test::fileAttributes(100000);
        attributes["/srv"] = test::folderAttributes();
        attributes["/srv/dir"] = test::folderAttributes();
        attributes["/srv/link"] = test::linkAttributes();
        onRead = [](FakeSFTPServer& server, const FakeRequest& r) {
            if (r.offset >= 40000) return server.reply(FakeReply::status(r.id, 1));
            const auto length = std::min<std::uint64_t>(r.length, 40000 - r.offset);
            server.reply(FakeReply::data(r.id, std::vector<std::uint8_t>(length, 3)));
        };
    }
    EXPECT_EQ(fs->copyContents(path("/srv/shrinking"), path("/srv/.t"), nullptr).error(),
              AnyError(WriteError::posix(EIO, path("/srv/shrinking"))));
    EXPECT_EQ(fs->copyContents(path("/srv/dir"), path("/srv/.t"), nullptr).error(),
              AnyError(WriteError::posix(EISDIR, path("/srv/dir"))));
    EXPECT_EQ(fs->copyContents(path("/srv/link"), path("/srv/.t"), nullptr).error(),
              AnyError(WriteError::posix(ENOTSUP, path("/srv/link"))));
}

TEST_F(RemoteFSWriteScriptedTest, LinkCountIsReadOnlyFromTrustedLongNames) {
    const auto count = [](std::string_view line, std::string_view name) {
        return RemoteFS::linkCount(test::bytesOf(line), test::bytesOf(name));
    };
    const std::pair<std::string_view, std::optional<std::int64_t>> lines[] = {
        {"-rw-r--r--    2 user group  1234 Dec 16 20:32 name", 2},
        {"-rw-r--r--+ 3 user group 1234 Dec 16 20:32 name", 3},
        {"-rw-r--r--@ 1 user group 1234 Dec 16 20:32 name", 1},
        {"-rwsr-Sr-T 12345678 u g 1 Jan 1 1970 name", 12345678},
        {"drwxr-xr-x 2 user group 1234 Dec 16 20:32 name", std::nullopt},
        {"lrwxr-xr-x 2 user group 1234 Dec 16 20:32 name", std::nullopt},
        {"-rw-r--r--x 2 user group 1234 Dec 16 20:32 name", std::nullopt},
        {"-rw-r--r-- 0 user group 1234 Dec 16 20:32 name", std::nullopt},
        {"-rw-r--r-- 123456789 user group 1234 Dec 16 20:32 name", std::nullopt},
        {"-rw-r--r-- 2a user group 1234 Dec 16 20:32 name", std::nullopt},
        {"-rw-r--r-- 2 user 1234 Dec 16 20:32 name", std::nullopt},
        {"-rw-r--r-- 2 user group 12x4 Dec 16 20:32 name", std::nullopt},
        {"-rw-r--r-- 2 user group 1234 Dec 16 20:32 NAME", std::nullopt},
        {"-rw-r--r-- 2 user group 1234 Dec 16 20:32name", std::nullopt},
        {"name", std::nullopt},
    };
    for (const auto& [line, expected] : lines) EXPECT_EQ(count(line, "name"), expected) << line;
    EXPECT_EQ(count("-rw-r--r-- 2 u g 1 Dec 16 20:32 ", ""), std::nullopt);
}

TEST_F(RemoteFSWriteScriptedTest, LinkCountScanStopsAtItsLimitAndOwnershipNeedsOwnerAndMode) {
    SFTPAttributes owned = test::fileAttributes(1234);
    owned.uid = 1000;
    owned.gid = 100;
    {
        std::lock_guard guard(lock);
        std::vector<SFTPNameEntry> entries;
        for (int i = 1; i < 5001; ++i) entries.push_back(test::entry("f" + std::to_string(i), owned));
        auto named = [&](int position) {
            SFTPNameEntry e = test::entry("target" + std::to_string(position), owned);
            e.longname = test::bytesOf("-rw-r--r-- 2 user group 1234 Dec 16 20:32 target" + std::to_string(position));
            return e;
        };
        std::vector<SFTPNameEntry> replyA(entries.begin(), entries.begin() + 4999);
        replyA.push_back(named(5000));
        std::vector<SFTPNameEntry> replyB(entries.begin(), entries.begin() + 5000);
        replyB.push_back(named(5001));
        folders["/a"] = {std::vector<SFTPNameEntry>(replyA.begin(), replyA.begin() + 2500),
                         std::vector<SFTPNameEntry>(replyA.begin() + 2500, replyA.end())};
        folders["/b"] = {std::vector<SFTPNameEntry>(replyB.begin(), replyB.begin() + 2500),
                         std::vector<SFTPNameEntry>(replyB.begin() + 2500, replyB.end())};
        attributes["/a/target5000"] = owned;
        attributes["/b/target5001"] = owned;
        SFTPAttributes bare = owned;
        bare.permissions.reset();
        attributes["/a/bare"] = bare;
    }
    const auto links = [&](const char* posix) {
        TaskContext::Scope wanted(TaskContext().withLinkCountWanted(true));
        auto ownership = fs->ownership(path(posix));
        return ownership ? ownership->linkCount : -1;
    };
    EXPECT_EQ(links("/a/target5000"), 2);
    EXPECT_EQ(links("/b/target5001"), 1);
    EXPECT_EQ(fs->ownership(path("/a/target5000"))->linkCount, 1) << "not wanted";
    EXPECT_EQ(server().count(SFTPPacketType::close), 2u) << "each scan closes its folder";

    const auto ownership = fs->ownership(path("/a/target5000"));
    ASSERT_TRUE(ownership);
    EXPECT_EQ(ownership->uid, 1000u);
    EXPECT_EQ(ownership->gid, 100u);
    EXPECT_EQ(ownership->permissions, 0644);
    EXPECT_EQ(ownership->size, 1234);
    EXPECT_EQ(ownership->kind, FileKind::file);
    EXPECT_EQ(fs->ownership(path("/a/bare")).error(), AnyError(RemoteFSError::posix(ENOTSUP, path("/a/bare"))));
    EXPECT_EQ(fs->adoptMetadata(path("/a/x"), path("/a/bare")).error(),
              AnyError(WriteError::posix(ENOTSUP, path("/a/bare"))));

    // Without the rename extension the long names are not trusted.
    fs->replaceSession(connect(std::nullopt, {}));
    EXPECT_EQ(links("/a/target5000"), 1);
}

TEST(RemoteFSRefusalTest, OnlyPermissionFailureAndUnsupportedAreRefusals) {
    for (const std::uint32_t code : {3u, 4u, 8u})
        EXPECT_TRUE(RemoteFS::isRefusal(AnyError(SFTPSessionError::status(code, "")))) << code;
    for (const std::uint32_t code : {2u, 5u}) EXPECT_FALSE(RemoteFS::isRefusal(AnyError(SFTPSessionError::status(code, ""))));
    EXPECT_FALSE(RemoteFS::isRefusal(AnyError(SFTPSessionError::connectionClosed())));
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::remotefs
