// The backend against a real sftp-server over pipes, serving a temporary folder.

#include "RemoteFS/Backend/RemoteFS.h"

#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/Concurrency/TaskContext.h"
#include "FileKitCore/Text/UnicodeText.h"
#include "RemoteFS/Backend/RemoteFSTestSupport.h"
#include "RemoteFS/RemoteFSLimits.h"
#include "RemoteFS/SFTP/SFTPSession.h"
#include "RemoteFS/Support/ChildSFTPTransport.h"
#include "RemoteFS/Support/Eventually.h"
#include "RemoteFS/Support/FakeSFTPServer.h"
#include "RemoteFS/Support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>

namespace zorvik::remotefs {
namespace ZORVIK_UNITY_ID {

using namespace std::chrono_literals;
using filekitcore::FileKind;
using filekitcore::FSPath;
using filekitcore::RemoteRequestLane;
using filekitcore::TaskContext;

mode_t current_umask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

std::string pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return bytes;
}

std::string contentsOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

class RemoteFSServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::access(test::sftpServerPath, X_OK) != 0) GTEST_SKIP() << "sftp-server is not installed";
        transport = std::make_shared<test::RecordingTransport>(std::make_shared<test::ChildSFTPTransport>());
        session = SFTPSession::make(transport, clock, [this](std::uint32_t, SFTPRequestPriority lane) {
            if (lane == SFTPRequestPriority::bulk) ++bulkRequests;
        });
        ASSERT_TRUE(session->handshake(30s));
        fs = RemoteFS::make({}, session, clock, PollDriver::manual);
    }
    void TearDown() override {
        fs.reset();
        if (!session) return;
        // Closes nobody waits for may still hold the session; the clock must outlive it.
        session->shutdown();
        EXPECT_TRUE(test::eventually([&] { return session.use_count() == 1; }));
    }

    FSPath path(const std::string& relative = {}) const {
        return FSPath(filekitcore::FSEndpoint::sftp(fs->connectionID()),
                      relative.empty() ? folder.path() : folder / relative);
    }

    test::TempFolder folder;
    filekitcore::ManualClock clock;
    std::shared_ptr<test::RecordingTransport> transport;
    std::atomic<std::size_t> bulkRequests{0};
    std::shared_ptr<SFTPSession> session;
    std::shared_ptr<RemoteFS> fs;
};

TEST_F(RemoteFSServerTest, ListingKeepsNameBytesShowsLinksAsLinksAndDropsCanonicalTwins) {
    const std::string notUTF8 = "\xFF" "A";
    const std::string composed = "\xC3\xA9";    // é
    const std::string decomposed = "e\xCC\x81";  // e and a combining acute accent
    writeFile(folder / notUTF8, "bytes");
    writeFile(folder / composed, "1");
    writeFile(folder / decomposed, "22");
    writeFile(folder / "plain", pattern(100000));
    std::filesystem::create_directory(folder / "sub");
    std::filesystem::create_directory_symlink("sub", folder / "link");

    const auto listed = test::drain(fs->list(path()));
    ASSERT_FALSE(listed.failure) << listed.failure->describe();
    ASSERT_TRUE(listed.summary);

    const auto* odd = listed.item(notUTF8);
    ASSERT_NE(odd, nullptr) << "a name that is not UTF-8 is listed byte-exact";
    EXPECT_EQ(filekitcore::unicode::withReplacementCharacters(odd->name), "\xEF\xBF\xBD" "A");
    EXPECT_EQ(odd->logicalSize, 5);
    EXPECT_EQ(listed.item("sub")->kind, FileKind::directory);
    EXPECT_EQ(listed.item("link")->kind, FileKind::symlink);
    EXPECT_EQ(listed.item("plain")->logicalSize, 100000);
    EXPECT_EQ(listed.item("plain")->id, filekitcore::FileID::remote(path("plain")));

    // Of the two spellings of é, the one whose bytes sort first is shown; the other is reported.
    EXPECT_NE(listed.item(decomposed), nullptr);
    EXPECT_EQ(listed.item(composed), nullptr);
    ASSERT_EQ(listed.summary->skipped.size(), 1u);
    EXPECT_EQ(listed.summary->skipped[0], (filekitcore::SkippedEntry{composed, EEXIST}));
    EXPECT_EQ(listed.names().size(), 5u);

    // The odd name works in every request, as on the local disk.
    auto item = fs->stat(path(notUTF8));
    ASSERT_TRUE(item) << item.error().describe();
    EXPECT_EQ(item->name, notUTF8);
    std::filesystem::create_directory(folder / (notUTF8 + "dir"));
    writeFile(folder / (notUTF8 + "dir/inner"), "x");
    const auto inner = test::drain(fs->list(path(notUTF8 + "dir")));
    ASSERT_FALSE(inner.failure) << inner.failure->describe();
    EXPECT_EQ(inner.names(), std::vector<std::string>{"inner"});
    const auto read = test::drain(fs->readContents(path(notUTF8)));
    EXPECT_EQ(std::string(read.bytes.begin(), read.bytes.end()), "bytes");
}

TEST_F(RemoteFSServerTest, ReadsAreCountedThroughTheLaneObserver) {
    // sftp-server announces its read length: the chunk follows it. Every file is read in full
    // chunks plus one read past its size that finds the end; readContents keeps one read in
    // flight, transferContents sends them all at once (up to its window).
    const auto info = session->serverInfo();
    const auto chunk = static_cast<std::size_t>(RemoteFSLimits::readChunkBytes(info ? &*info : nullptr));
    TaskContext::Scope job(TaskContext::current().withLane(RemoteRequestLane::job));
    for (const std::size_t size : {std::size_t(0), std::size_t(32768), std::size_t(100000), 2 * chunk + 1696}) {
        for (const bool transfer : {false, true}) {
            SCOPED_TRACE(testing::Message() << size << (transfer ? " transfer" : " read"));
            const std::size_t full = (size + chunk - 1) / chunk;
            const std::string name = "file" + std::to_string(size);
            const std::string contents = pattern(size);
            writeFile(folder / name, contents);
            bulkRequests = 0;
            auto stream = transfer ? fs->transferContents(path(name)) : fs->readContents(path(name));
            EXPECT_EQ(bulkRequests, 0u) << "nothing is sent before the first pull";
            auto first = stream.next();
            ASSERT_TRUE(first);
            EXPECT_EQ(bulkRequests, transfer ? full + 1 : 1);
            test::Read read;
            if (*first) {
                read = test::drain(std::move(stream));
                ASSERT_FALSE(read.failure);
                read.bytes.insert(read.bytes.begin(), (*first)->begin(), (*first)->end());
                ++read.chunks;
            }
            EXPECT_EQ(bulkRequests, full + 1);
            EXPECT_EQ(read.chunks, full);
            EXPECT_TRUE(std::string(read.bytes.begin(), read.bytes.end()) == contents);
            EXPECT_TRUE(test::eventually([&] { return session->openHandleSlots() == 0; })) << "the handle is closed";
        }
    }
}

TEST_F(RemoteFSServerTest, RootCapacityCapabilitiesLinksAndRefusedReads) {
    auto root = fs->stat(FSPath(filekitcore::FSEndpoint::sftp(fs->connectionID()), "/"));
    ASSERT_TRUE(root) << root.error().describe();
    EXPECT_EQ(root->name, "/");
    EXPECT_EQ(root->kind, FileKind::directory);

    auto capacity = fs->volumeCapacity(path());
    ASSERT_TRUE(capacity) << capacity.error().describe();
    EXPECT_GT(capacity->available, 0);
    ASSERT_TRUE(capacity->total);
    EXPECT_GE(*capacity->total, capacity->available);

    auto capabilities = fs->capabilities(path(), path());
    ASSERT_TRUE(capabilities);
    EXPECT_TRUE(capabilities->probed);
    EXPECT_TRUE(capabilities->atomicReplace);
    EXPECT_TRUE(capabilities->durableCommit);
    EXPECT_TRUE(capabilities->caseSensitive);
    EXPECT_FALSE(capabilities->supportsTrash);
    EXPECT_EQ(fs->commitStrategy(), filekitcore::CommitStrategy::tempThenRename);

    // The link's bytes come back unchanged; they are not followed.
    const std::string target = "../x\xFFy/../../etc";
    ASSERT_EQ(::symlink(target.c_str(), (folder / "link").c_str()), 0);
    auto link = fs->readLink(path("link"));
    ASSERT_TRUE(link);
    EXPECT_EQ(std::string(link->begin(), link->end()), target);
    EXPECT_EQ(fs->resolvedKind(path("link")).error().errnoValue(), ENOENT);

    std::filesystem::create_directory(folder / "sub");
    EXPECT_EQ(test::drain(fs->readContents(path("sub"))).failure->errnoValue(), EISDIR);
    EXPECT_EQ(test::drain(fs->readContents(path("link"))).failure->errnoValue(), ELOOP);
    EXPECT_EQ(transport->count(SFTPPacketType::open), 0u);
    EXPECT_EQ(test::drain(fs->list(path("missing"))).errnoValue(), ENOENT);

    fs->sessionLost();
    EXPECT_EQ(fs->commitStrategy(), filekitcore::CommitStrategy::writeInPlace);
    EXPECT_EQ(fs->stat(path()).error(), filekitcore::AnyError(RemoteFSError::notConnected(fs->connectionID())));
}

TEST_F(RemoteFSServerTest, RealPathIsAskedOncePerFolderWithinItsLifetime) {
    writeFile(folder / "a", "a");
    writeFile(folder / "b", "b");
    const auto realpaths = [&] { return transport->count(SFTPPacketType::realpath); };
    ASSERT_TRUE(fs->stat(path("a")));
    ASSERT_TRUE(fs->stat(path("b")));
    EXPECT_EQ(realpaths(), 1u);
    clock.advance(4900ms);
    ASSERT_TRUE(fs->stat(path("a")));
    EXPECT_EQ(realpaths(), 1u);
    clock.advance(100ms);
    ASSERT_TRUE(fs->stat(path("a")));
    EXPECT_EQ(realpaths(), 2u);
    fs->replaceSession(session);
    EXPECT_EQ(fs->realpathCacheSize(), 0u);
    ASSERT_TRUE(fs->stat(path("b")));
    EXPECT_EQ(realpaths(), 3u);
}

TEST_F(RemoteFSServerTest, FoldersAreMadeAndRemovedAndRefusalsCarryTheLocalNumbers) {
    ASSERT_TRUE(fs->makeDirectory(path("made")));
    struct stat made {};
    ASSERT_EQ(::stat((folder / "made").c_str(), &made), 0);
    EXPECT_EQ(made.st_mode & 07777, 0755 & ~current_umask());
    EXPECT_EQ(fs->makeDirectory(path("made")).error().errnoValue(), EEXIST);

    std::filesystem::create_directory(folder / "full");
    writeFile(folder / "full/x", "x");
    writeFile(folder / "file", "f");
    const std::pair<std::string, int> rmdirs[] = {
        {"full", ENOTEMPTY}, {"file", ENOTDIR}, {"missing", ENOENT}, {"made", 0}};
    for (const auto& [name, expected] : rmdirs) {
        const auto removed = fs->removeDirectory(path(name));
        EXPECT_EQ(removed ? 0 : removed.error().errnoValue().value_or(-1), expected) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "made"));

    EXPECT_EQ(fs->removeFile(path("full")).error().errnoValue(), EPERM);
    EXPECT_EQ(fs->removeFile(path("missing")).error().errnoValue(), ENOENT);
    ASSERT_TRUE(fs->removeFile(path("file")));
    EXPECT_FALSE(std::filesystem::exists(folder / "file"));
}

TEST_F(RemoteFSServerTest, CommitsAndMovesPutNamesInPlaceOrRefuseWithTheLocalNumbers) {
    using filekitcore::CommitMode;
    using filekitcore::Durability;
    const auto failure = [](const filekitcore::FSResult<void>& result) {
        return result ? 0 : result.error().errnoValue().value_or(-1);
    };
    writeFile(folder / ".zorv-1", "first");
    ASSERT_TRUE(fs->commit(path(".zorv-1"), path("dest"), CommitMode::create));
    EXPECT_EQ(contentsOf(folder / "dest"), "first");
    EXPECT_FALSE(std::filesystem::exists(folder / ".zorv-1"));
    writeFile(folder / ".zorv-2", "second");
    EXPECT_EQ(failure(fs->commit(path(".zorv-2"), path("dest"), CommitMode::create)), EEXIST);
    ASSERT_TRUE(fs->commit(path(".zorv-2"), path("dest"), CommitMode::overwrite, Durability::full));
    EXPECT_EQ(contentsOf(folder / "dest"), "second");
    writeFile(folder / ".zorv-3", "third");
    EXPECT_EQ(failure(fs->commit(path(".zorv-3"), path("absent"), CommitMode::overwrite)), ENOENT);
    EXPECT_EQ(failure(fs->commit(path(".zorv-3"), path(".zorv-3"), CommitMode::create)), EINVAL);

    ASSERT_TRUE(fs->relocate(path("dest"), path("moved")));
    EXPECT_EQ(failure(fs->relocate(path(".zorv-3"), path("moved"))), EEXIST);
    EXPECT_EQ(fs->relocate(path("gone"), path("elsewhere")).error(),
              filekitcore::AnyError(filekitcore::WriteError::posix(ENOENT, path("gone"))));
    EXPECT_EQ(fs->relocate(path("moved"), path("no/folder")).error(),
              filekitcore::AnyError(filekitcore::WriteError::posix(ENOENT, path("no/folder"))));
    ASSERT_TRUE(fs->relocate(path("moved"), path("Moved"))) << "a case-sensitive disk renames in one step";
    EXPECT_EQ(contentsOf(folder / "Moved"), "second");
    EXPECT_EQ(fs->nameReservationCount(), 0u);
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::remotefs
