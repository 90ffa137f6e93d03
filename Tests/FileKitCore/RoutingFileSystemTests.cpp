#include "FileKitCore/RoutingFileSystem.h"

#include "FileKitCore/Concurrency/TaskContext.h"
#include "FileKitCore/Support/MemoryFileSystem.h"

#include <gtest/gtest.h>

#include <unordered_map>

using namespace zorvik::filekitcore;
using zorvik::testsupport::MemoryFileSystem;

namespace ZORVIK_UNITY_ID {

class Registry : public RemoteBackendRegistry {
public:
    std::unordered_map<SFTPConnectionID, std::shared_ptr<FileSystem>> backends;
    std::shared_ptr<FileSystem> remoteFileSystem(const SFTPConnectionID& id) override {
        auto it = backends.find(id);
        return it == backends.end() ? nullptr : it->second;
    }
};

// A server backend that also offers the bulk transfer stream.
class StreamingServer : public MemoryFileSystem, public TransferStreaming {
public:
    StreamingServer() : MemoryFileSystem("sftp") {}
    int transfers = 0;
    BlockStream transferContents(const FSPath& file) override {
        ++transfers;
        return readContents(file);
    }
};

struct RoutingTest : ::testing::Test {
    std::shared_ptr<MemoryFileSystem> local = std::make_shared<MemoryFileSystem>("file");
    std::shared_ptr<StreamingServer> server = std::make_shared<StreamingServer>();
    std::shared_ptr<MemoryFileSystem> archive = std::make_shared<MemoryFileSystem>("archive");
    std::shared_ptr<Registry> registry = std::make_shared<Registry>();
    SFTPConnectionID connected;
    SFTPConnectionID unknown;
    RoutingFileSystem router{local, registry, archive};

    RoutingTest() { registry->backends[connected] = server; }
    FSPath remote(std::string_view p, const SFTPConnectionID& id) const { return FSPath(FSEndpoint::sftp(id), p); }

    static std::int32_t errnoOf(const AnyError& e) { return e.errnoOrEIO(); }
};

TEST_F(RoutingTest, MissingBackendsAnswerNotConnectedWithTheLookedUpPath) {
    FSPath p = remote("/home/x", unknown);

    auto s = router.stat(p);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), AnyError(ReadError::posix(ENOTCONN, p)));

    auto c = router.createExclusive(p);
    ASSERT_FALSE(c);
    EXPECT_EQ(c.error(), AnyError(WriteError::posix(ENOTCONN, p)));

    // Streams return at once and fail on the first pull; watching stays silent.
    auto listing = router.list(p);
    auto first = listing.next();
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error(), AnyError(ReadError::posix(ENOTCONN, p)));
    EXPECT_FALSE(router.currentEventID(p));
    std::stop_source stop;
    auto changes = router.watch(p);
    stop.request_stop();
    auto change = changes.next(stop.get_token());
    ASSERT_TRUE(change);
    EXPECT_FALSE(change->has_value());

    // A router without an archive backend refuses archive paths the same way.
    RoutingFileSystem bare(local, registry);
    FSPath inArchive(FSEndpoint::archive(ArchiveID()), "/a");
    EXPECT_EQ(errnoOf(bare.stat(inArchive).error()), ENOTCONN);
    EXPECT_TRUE(bare.stat(FSPath::local("/missing")).error().is<ReadError>());  // the local backend answers
}

TEST_F(RoutingTest, TwoPathRequestsAcrossEndpointsFailBeforeAnyBackendIsAsked) {
    FSPath a = FSPath::local("/a");
    FSPath b = remote("/b", unknown);  // not even connected: the endpoint check comes first
    EXPECT_EQ(router.relocate(a, b).error(), AnyError(WriteError::posix(EXDEV, b)));
    EXPECT_EQ(router.commit(a, b, CommitMode::create).error(), AnyError(WriteError::posix(EXDEV, b)));
    EXPECT_EQ(router.swapKeepingDisplaced(a, b).error(), AnyError(WriteError::posix(EXDEV, b)));
    EXPECT_EQ(router.adoptMetadata(a, b).error(), AnyError(WriteError::posix(EXDEV, b)));
    EXPECT_EQ(router.cloneContents(a, b).value(), CloneOutcome::unsupported);
    EXPECT_EQ(local->calls("relocate") + local->calls("commit"), 0);

    // Same endpoint, closed connection: not connected, with the second path.
    FSPath c = remote("/c", unknown);
    EXPECT_EQ(router.commit(b, c, CommitMode::overwrite, Durability::standard).error(),
              AnyError(WriteError::posix(ENOTCONN, c)));
}

TEST_F(RoutingTest, CapabilitiesAcrossEndpointsCombineBothAnswers) {
    local->answer = FSCapabilities{.probed = true, .clone = true, .renameSwap = true, .renameExcl = false,
                                   .extendedAttr = true, .sparse = true, .hardlinks = true, .caseSensitive = false,
                                   .supportsTrash = true, .atomicReplace = true, .isLocalMount = true,
                                   .durableCommit = true, .identityPolicy = VolumeIdentityPolicy::objectIDAndBirth};
    server->answer = FSCapabilities{.probed = false, .renameExcl = true, .caseSensitive = true};

    auto caps = router.capabilities(FSPath::local("/x"), remote("/y", connected));
    ASSERT_TRUE(caps);
    EXPECT_FALSE(caps->probed);
    EXPECT_FALSE(caps->clone);
    EXPECT_FALSE(caps->renameSwap);
    EXPECT_TRUE(caps->renameExcl);
    EXPECT_TRUE(caps->supportsTrash);
    EXPECT_TRUE(caps->caseSensitive);
    EXPECT_FALSE(caps->durableCommit);
    EXPECT_FALSE(caps->isLocalMount);
    EXPECT_FALSE(caps->atomicReplace);
    EXPECT_EQ(caps->identityPolicy, VolumeIdentityPolicy::objectIDAndBirth);

    server->answer.probed = true;
    EXPECT_TRUE(router.capabilities(FSPath::local("/x"), remote("/y", connected))->probed);
    // Same endpoint: the backend's own answer.
    EXPECT_EQ(router.capabilities(FSPath::local("/x"), FSPath::local("/y")).value(), local->answer);
}

TEST_F(RoutingTest, CrossEndpointCopyStreamsTheSourceWithItsModeAndTime) {
    FSPath from = remote("/srv/f.txt", connected);
    server->putFile(from, "0123456789", 0104755);
    FSPath temp = FSPath::local("/tmp/.zorv-t");

    int reports = 0;
    auto r = router.copyContents(from, temp, [&](const CopyProgress& p) {
        EXPECT_EQ(p.totalBytes, 10);
        ++reports;
        return true;
    });
    ASSERT_TRUE(r) << r.error().describe();
    auto written = local->get(temp);
    ASSERT_TRUE(written);
    EXPECT_EQ(std::string(written->bytes.begin(), written->bytes.end()), "0123456789");
    EXPECT_EQ(local->lastAttributes->permissions, 0755);  // set-id bits do not travel
    EXPECT_EQ(local->lastAttributes->modified, (FileTimestamp{1'700'000'000, 5}));
    EXPECT_FALSE(local->lastAttributes->adoption);
    EXPECT_EQ(local->lastExpectedBytes, 10);
    EXPECT_EQ(server->transfers, 1);  // the bulk stream is preferred
    EXPECT_GT(reports, 0);
}

TEST_F(RoutingTest, CrossEndpointCopyOfShrunkGrownOrUnsuitableSources) {
    FSPath from = remote("/srv/f", connected);
    FSPath temp = FSPath::local("/t");
    server->putFile(from, "0123456789");

    server->readOverride = Block{'a', 'b', 'c', 'd', 'e', 'f'};  // shrank after stat
    EXPECT_EQ(router.copyContents(from, temp, {}).error(), AnyError(WriteError::posix(EIO, from)));
    EXPECT_EQ(local->get(temp)->bytes.size(), 6u);

    server->readOverride = Block(14, 'x');  // grew: everything is written
    ASSERT_TRUE(router.copyContents(from, temp, {}));
    EXPECT_EQ(local->get(temp)->bytes.size(), 14u);
    server->readOverride.reset();

    struct Case {
        FileKind kind;
        std::int32_t expected;
    };
    for (Case c : {Case{FileKind::directory, EISDIR}, Case{FileKind::symlink, ENOTSUP}, Case{FileKind::other, ENOTSUP}}) {
        FSPath odd(FSEndpoint::archive(ArchiveID()), "/odd");
        archive->put(odd, MemoryFileSystem::Entry{c.kind, {}, 0644, {}});
        EXPECT_EQ(router.copyContents(odd, temp, {}).error(), AnyError(WriteError::posix(c.expected, odd)));
    }
    FSPath gone = remote("/srv/none", connected);
    EXPECT_EQ(router.copyContents(gone, temp, {}).error(), AnyError(WriteError::posix(ENOENT, gone)));
}

TEST_F(RoutingTest, CrossEndpointCopyStoppedByTheCallerRaisesNoShortReadError) {
    FSPath from = remote("/srv/f", connected);
    server->putFile(from, "0123456789");
    server->readOverride = Block{'a'};
    auto ctx = TaskContext::makeRoot();
    ctx.requestStop();
    TaskContext::Scope scope(ctx);
    auto r = router.copyContents(from, FSPath::local("/t"), {});
    // The memory backend passes the stream's end through: no EIO for the missing bytes.
    EXPECT_TRUE(r);
}

TEST_F(RoutingTest, FlatListingOnlyWhereTheBackendOffersIt) {
    FSPath p = FSPath::local("/a");
    EXPECT_EQ(router.allEntries(p).error(), AnyError(ReadError::posix(ENOTSUP, p)));
}

}  // namespace
