// Writing, copying, creating and editor metadata against a real sftp-server over pipes.

#include "RemoteFS/Backend/RemoteFS.h"

#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/Concurrency/TaskContext.h"
#include "RemoteFS/Backend/RemoteFSTestSupport.h"
#include "RemoteFS/RemoteFSLimits.h"
#include "RemoteFS/SFTP/SFTPSession.h"
#include "RemoteFS/Support/CategoryLog.h"
#include "RemoteFS/Support/ChildSFTPTransport.h"
#include "RemoteFS/Support/Eventually.h"
#include "RemoteFS/Support/FakeSFTPServer.h"
#include "RemoteFS/Support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <future>

namespace zorvik::remotefs {
namespace ZORVIK_UNITY_ID {

using namespace std::chrono_literals;
using filekitcore::AnyError;
using filekitcore::Block;
using filekitcore::CommitMode;
using filekitcore::Durability;
using filekitcore::FSPath;
using filekitcore::TaskContext;
using filekitcore::TransferAdoption;
using filekitcore::TransferAttributes;
using filekitcore::WriteError;

std::string contentsOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Block patterned(std::size_t size, std::size_t seed = 0) {
    Block bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((i + seed) * 131 % 251);
    return bytes;
}

struct stat statOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st;
}

mode_t currentUmask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

class RemoteFSWriteServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::access(test::sftpServerPath, X_OK) != 0) GTEST_SKIP() << "sftp-server is not installed";
        connect(std::make_shared<test::ChildSFTPTransport>());
    }
    void TearDown() override {
        fs.reset();
        for (auto& s : sessions) {
            s->shutdown();
            EXPECT_TRUE(test::eventually([&] { return s.use_count() == 1; }));
        }
    }

    // A new session over `inner`; the backend is made with the first and switched to later ones.
    void connect(std::shared_ptr<SFTPTransport> inner) {
        transport = std::make_shared<test::RecordingTransport>(std::move(inner));
        auto session = SFTPSession::make(transport, clock);
        ASSERT_TRUE(session->handshake(30s));
        sessions.push_back(session);
        if (!fs) {
            fs = RemoteFS::make({}, session, clock, PollDriver::manual);
        } else {
            fs->replaceSession(session);
        }
    }

    FSPath path(const std::string& relative) const {
        return FSPath(filekitcore::FSEndpoint::sftp(fs->connectionID()), folder / relative);
    }
    std::size_t chunk() const {
        const auto info = sessions.back()->serverInfo();
        return static_cast<std::size_t>(RemoteFSLimits::writeChunkBytes(info ? &*info : nullptr));
    }

    test::TempFolder folder;
    filekitcore::ManualClock clock;
    std::shared_ptr<test::RecordingTransport> transport;
    std::vector<std::shared_ptr<SFTPSession>> sessions;
    std::shared_ptr<RemoteFS> fs;
};

TEST_F(RemoteFSWriteServerTest, StreamsArriveInPiecesWithTheirModeAndTime) {
    const auto megabyte = patterned(1048576);
    struct Case {
        const char* name;
        std::vector<Block> blocks;
        std::vector<std::uint32_t> writes;  // lengths, in order
    };
    const std::size_t c = chunk();
    std::vector<std::uint32_t> megabyteWrites(1048576 / c, static_cast<std::uint32_t>(c));
    if (1048576 % c != 0) megabyteWrites.push_back(static_cast<std::uint32_t>(1048576 % c));
    const Case cases[] = {
        {"one element", {megabyte}, megabyteWrites},
        {"empty", {}, {}},
        {"small elements", {patterned(100, 1), Block(), patterned(100, 2), patterned(100, 3)}, {100, 100, 100}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const std::string name = std::string(".t-") + testCase.name;
        const auto before = transport->requests(SFTPPacketType::write).size();
        std::string expected;
        for (const auto& block : testCase.blocks) expected.append(block.begin(), block.end());
        ASSERT_TRUE(fs->writeContents(test::streamOf(testCase.blocks), path(name),
                                      static_cast<std::int64_t>(expected.size()), TransferAttributes(0640, {1000, 0}),
                                      nullptr));
        const auto writes = transport->requests(SFTPPacketType::write);
        std::vector<std::uint32_t> lengths;
        std::uint64_t offset = 0;
        for (std::size_t i = before; i < writes.size(); ++i) {
            EXPECT_EQ(writes[i].offset, offset);
            offset += writes[i].length;
            lengths.push_back(writes[i].length);
        }
        EXPECT_EQ(lengths, testCase.writes);
        EXPECT_TRUE(contentsOf(folder / name) == expected);
        const auto st = statOf(folder / name);
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        EXPECT_EQ(st.st_mtime, 1000);
    }

    // Set-id bits never travel with a plain copy; times the protocol cannot carry stay away.
    for (const std::int64_t seconds : {std::int64_t(-1), std::int64_t(4294967296)}) {
        const std::string name = ".t-time" + std::to_string(seconds);
        ASSERT_TRUE(fs->writeContents(test::streamOf({patterned(10)}), path(name), 10,
                                      TransferAttributes(04755, {seconds, 0}), nullptr));
        const auto st = statOf(folder / name);
        EXPECT_EQ(st.st_mode & 07777, 0755u);
        EXPECT_GT(st.st_mtime, 1000000000) << "the time of the writing";
    }
}

TEST_F(RemoteFSWriteServerTest, TemporaryFilesAreNewCommittedAndCopiedOnTheServer) {
    std::ofstream(folder / ".t-taken") << "keep me";
    EXPECT_EQ(fs->writeContents(test::streamOf({patterned(10)}), path(".t-taken"), 10,
                                TransferAttributes(0644, {1000, 0}), nullptr)
                  .error(),
              AnyError(WriteError::posix(EEXIST, path(".t-taken"))));
    EXPECT_EQ(contentsOf(folder / ".t-taken"), "keep me");

    const auto original = patterned(300000);
    ASSERT_TRUE(fs->writeContents(test::streamOf({original}), path(".t-1"), 300000, TransferAttributes(0600, {5000, 0}),
                                  nullptr));
    ASSERT_TRUE(fs->commit(path(".t-1"), path("file"), CommitMode::create, Durability::full));
    ASSERT_TRUE(fs->copyContents(path("file"), path(".t-2"), nullptr));
    ASSERT_TRUE(fs->commit(path(".t-2"), path("copy"), CommitMode::create));
    EXPECT_TRUE(contentsOf(folder / "copy") == std::string(original.begin(), original.end()));
    EXPECT_EQ(statOf(folder / "copy").st_mtime, 5000);
    ASSERT_TRUE(fs->writeContents(test::streamOf({patterned(5)}), path(".t-3"), 5, TransferAttributes(0600, {6000, 0}),
                                  nullptr));
    ASSERT_TRUE(fs->commit(path(".t-3"), path("copy"), CommitMode::overwrite, Durability::full));
    EXPECT_EQ(contentsOf(folder / "copy").size(), 5u);

    auto created = fs->createExclusive(path("empty"));
    ASSERT_TRUE(created) << created.error().describe();
    ASSERT_TRUE(created->identity);
    EXPECT_EQ(created->identity->id, filekitcore::FileID::remote(path("empty")));
    EXPECT_EQ(created->identity->size, 0);
    EXPECT_EQ(statOf(folder / "empty").st_mode & 07777, 0644u & ~currentUmask());
    EXPECT_EQ(fs->createExclusive(path("empty")).error(), AnyError(WriteError::posix(EEXIST, path("empty"))));
    EXPECT_EQ(fs->createExclusive(path("no/such")).error(), AnyError(WriteError::posix(ENOENT, path("no/such"))));
}

// A real server limited to `openFiles` descriptors, so that it allows only a few handles.
std::shared_ptr<SFTPTransport> serverWithOpenFiles(int openFiles) {
    return std::make_shared<test::ChildSFTPTransport>(
        "/bin/sh", std::vector<std::string>{"-c", "ulimit -n " + std::to_string(openFiles) + " && exec " +
                                                      test::sftpServerPath + " -e -l QUIET"});
}

TEST_F(RemoteFSWriteServerTest, SameServerCopiesTakeBothHandlesTogether) {
    const auto original = patterned(1048576);
    std::ofstream(folder / "source", std::ios::binary).write(reinterpret_cast<const char*>(original.data()),
                                                              static_cast<std::streamsize>(original.size()));
    const auto job = TaskContext::makeRoot().withLane(filekitcore::RemoteRequestLane::job);
    // Copies that cannot return are released by ending the session, so that the test cannot hang.
    const auto settle = [&](auto& copies) {
        bool all = true;
        for (auto& copy : copies) all = copy.wait_for(10s) == std::future_status::ready && all;
        if (!all) sessions.back()->shutdown();
        return all;
    };

    // One handle: a copy can never hold both and says so at once.
    connect(serverWithOpenFiles(6));
    ASSERT_EQ(sessions.back()->handleBudget(), 1);
    std::vector<std::future<filekitcore::FSResult<void>>> single;
    single.push_back(std::async(std::launch::async, [&] {
        TaskContext::Scope scope(job);
        return fs->copyContents(path("source"), path(".t-single"), nullptr);
    }));
    ASSERT_TRUE(settle(single));
    EXPECT_EQ(single[0].get().error(), AnyError(WriteError::posix(EMFILE, path(".t-single"))));
    EXPECT_FALSE(std::filesystem::exists(folder / ".t-single"));
    EXPECT_EQ(sessions.back()->openHandleSlots(), 0);

    // Three handles: four copies at once take turns instead of holding one handle each.
    connect(serverWithOpenFiles(8));
    ASSERT_EQ(sessions.back()->handleBudget(), 3);
    std::vector<std::future<filekitcore::FSResult<void>>> copies;
    for (int i = 0; i < 4; ++i) {
        copies.push_back(std::async(std::launch::async, [&, i] {
            TaskContext::Scope scope(job);
            return fs->copyContents(path("source"), path(".t-" + std::to_string(i)), nullptr);
        }));
    }
    ASSERT_TRUE(settle(copies));
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        auto copied = copies[i].get();
        ASSERT_TRUE(copied) << copied.error().describe();
        EXPECT_TRUE(contentsOf(folder / (".t-" + std::to_string(i))) == std::string(original.begin(), original.end()));
    }
    EXPECT_TRUE(test::eventually([&] { return sessions.back()->openHandleSlots() == 0; }));
}

TEST_F(RemoteFSWriteServerTest, AServerThatRefusesAttributesKeepsTheCopyPrivate) {
    connect(std::make_shared<test::ChildSFTPTransport>(std::vector<std::string>{"-P", "fsetstat"}));
    test::CategoryLog log("session");
    ASSERT_TRUE(fs->writeContents(test::streamOf({patterned(10)}), path(".t"), 10, TransferAttributes(0644, {1000, 0}),
                                  nullptr));
    EXPECT_EQ(log.lines(), std::vector<std::string>{"fsetstat failed, copy kept: <private>"});
    EXPECT_EQ(statOf(folder / ".t").st_mode & 07777, 0600u & ~currentUmask());
}

TEST_F(RemoteFSWriteServerTest, AdoptionTakesOwnerAndSetIDModeAsRoot) {
    if (::geteuid() != 0) GTEST_SKIP() << "changing a file's owner needs root";
    const TransferAttributes adopted(0755, {1000, 0}, TransferAdoption(65534, 65534, 02755));
    ASSERT_TRUE(fs->writeContents(test::streamOf({patterned(10)}), path(".t"), 10, adopted, nullptr));
    const auto st = statOf(folder / ".t");
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
    EXPECT_EQ(st.st_mode & 07777, 02755u);
}

TEST_F(RemoteFSWriteServerTest, OwnershipReadsLinkCountsFromTheListingWhenAsked) {
    std::ofstream(folder / "linked") << "twice";
    ASSERT_EQ(::link((folder / "linked").c_str(), (folder / "other").c_str()), 0);
    std::filesystem::create_directory(folder / "sub");

    auto plain = fs->ownership(path("linked"));
    ASSERT_TRUE(plain) << plain.error().describe();
    EXPECT_EQ(plain->linkCount, 1);
    EXPECT_EQ(plain->uid, ::geteuid());
    EXPECT_EQ(plain->size, 5);
    {
        TaskContext::Scope wanted(TaskContext().withLinkCountWanted(true));
        EXPECT_EQ(fs->ownership(path("linked"))->linkCount, 2);
        EXPECT_EQ(fs->ownership(path("sub"))->linkCount, 1) << "folders are not scanned";
    }
    EXPECT_EQ(fs->ownership(path("missing")).error().errnoValue(), ENOENT);

    auto adopted = fs->adoptMetadata(path("x"), path("linked"));
    ASSERT_TRUE(adopted);
    EXPECT_EQ(adopted->permissions, statOf(folder / "linked").st_mode & 07777);
    EXPECT_EQ(fs->adoptMetadata(path("x"), path("sub")).error(), AnyError(WriteError::posix(EPERM, path("sub"))));
}

TEST_F(RemoteFSWriteServerTest, AFullDiskIsReportedAsFull) {
    if (::geteuid() != 0) GTEST_SKIP() << "a private mount namespace needs root";
    if (::access("/usr/bin/unshare", X_OK) != 0) GTEST_SKIP() << "unshare is not installed";
    // A server whose view of the folder is a 1 MiB tmpfs, mounted where nobody else sees it.
    const std::string script = std::string("mount -t tmpfs -o size=1m zorvik-test \"$0\" && exec ") +
                               test::sftpServerPath + " -e -l QUIET";
    connect(std::make_shared<test::ChildSFTPTransport>(
        "/usr/bin/unshare",
        std::vector<std::string>{"--mount", "--propagation", "private", "/bin/sh", "-c", script, folder.path()}));
    auto probe = fs->volumeCapacity(path(""));
    if (!probe || !probe->total || *probe->total > 2 * 1048576) GTEST_SKIP() << "the tmpfs could not be mounted";
    const auto result = fs->writeContents(test::streamOf({patterned(2 * 1048576)}), path(".t"), 2 * 1048576,
                                          TransferAttributes(0644, {1000, 0}), nullptr);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), AnyError(WriteError::posix(ENOSPC, path(".t"))));
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::remotefs
