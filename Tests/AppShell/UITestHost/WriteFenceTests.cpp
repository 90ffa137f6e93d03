// The write fence over the real local file system on a test volume, and over a server file
// system that the test stands in for.

#include "AppShell/UITestHost/TestVolume.h"
#include "AppShell/UITestHost/UITestHome.h"
#include "AppShell/UITestHost/WriteFence.h"
#include "FileKitCore/EntryBatches.h"
#include "FileKitCore/LinkResolution.h"
#include "LocalFS/LocalFS.h"
#include "VolumeTopology/VolumeTopologyCache.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

namespace zorvik::appshell {
namespace ZORVIK_UNITY_ID {

using filekitcore::AnyError;
using filekitcore::CloneOutcome;
using filekitcore::CommitMode;
using filekitcore::FileSystem;
using filekitcore::FSEndpoint;
using filekitcore::FSPath;
using filekitcore::ReadError;
using filekitcore::WriteError;
namespace fs = std::filesystem;

UITestHome testHome() {
    return UITestHome{FSPath::local("/mnt/ZORV-UI-3f2a9c01"), FSPath::local("/mnt/ZORV-UI-3f2a9c01/h"),
                      uitestvolume::token};
}

// The violations a fence reports, recorded instead of ending the process.
struct Recorder {
    std::mutex mutex;
    std::vector<FenceViolation> violations;
    std::vector<FSPath> unavailable;

    void attach(WriteFence& fence) {
        fence.onViolation = [this](const FenceViolation& v) {
            std::lock_guard lock(mutex);
            violations.push_back(v);
        };
        fence.onTrashUnavailable = [this](const FSPath& p) {
            std::lock_guard lock(mutex);
            unavailable.push_back(p);
        };
    }
    std::vector<FenceViolation> taken() {
        std::lock_guard lock(mutex);
        return std::exchange(violations, {});
    }
};

template <class Result>
std::optional<std::int32_t> errnoOf(const Result& result) {
    if (result) return std::nullopt;
    return result.error().errnoValue();
}

FSPath at(const std::string& path) { return FSPath::local(path); }

TEST(UITestWriteFence, OverTheLocalFileSystemOnTheTestVolume) {
    ZORVIK_ON_TEST_VOLUME([] {
        const std::string root = uitestvolume::volumeRoot;
        fs::create_directories("/mnt/outside");
        fs::create_directories(root + "/d");
        fs::create_symlink("/mnt/outside", root + "/link");  // inside, leading out
        fs::create_symlink(root + "/d", "/mnt/in");          // outside, leading in
        auto local = std::make_shared<localfs::LocalFS>(std::make_shared<volumetopology::VolumeTopologyCache>());
        WriteFence fence(local, testHome());
        Recorder recorder;
        recorder.attach(fence);
        using V = std::vector<FenceViolation>;

        EXPECT_EQ(errnoOf(fence.makeDirectory(at(root))), EPERM);
        EXPECT_EQ(recorder.taken(), (V{{FenceMethod::makeDirectory, at(root)}}));

        ASSERT_TRUE(fence.createExclusive(at(root + "/f")));
        EXPECT_TRUE(fs::exists(root + "/f"));
        EXPECT_TRUE(fence.makeDirectory(at(root + "/d/sub")));
        EXPECT_TRUE(recorder.taken().empty());

        EXPECT_EQ(errnoOf(fence.createExclusive(at(root + "/link/f"))), EPERM);
        EXPECT_EQ(errnoOf(fence.createExclusive(at("/mnt/in/f"))), EPERM);
        EXPECT_EQ(errnoOf(fence.createExclusive(at(root + "/missing/f"))), EPERM);
        EXPECT_EQ(recorder.taken(), (V{{FenceMethod::createExclusive, at(root + "/link/f")},
                                       {FenceMethod::createExclusive, at("/mnt/in/f")},
                                       {FenceMethod::createExclusive, at(root + "/missing/f")}}));
        EXPECT_FALSE(fs::exists("/mnt/outside/f"));
        EXPECT_FALSE(fs::exists(root + "/d/f"));

        // The last component is not resolved: the link itself lies on the volume.
        ASSERT_TRUE(fence.removeFile(at(root + "/link")));
        EXPECT_FALSE(fs::is_symlink(root + "/link"));
        EXPECT_TRUE(fs::is_directory("/mnt/outside"));

        EXPECT_EQ(fence.cloneContents(at(root + "/f"), at(root + "/g")), CloneOutcome::unsupported);
        EXPECT_FALSE(fs::exists(root + "/g"));

        std::ofstream(root + "/temp") << "new";
        EXPECT_EQ(errnoOf(fence.commit(at(root + "/temp"), at("/mnt/outside/x"), CommitMode::create)), EPERM);
        EXPECT_EQ(recorder.taken(), (V{{FenceMethod::commit, at("/mnt/outside/x")}}));
        EXPECT_TRUE(fs::exists(root + "/temp"));
        EXPECT_FALSE(fs::exists("/mnt/outside/x"));
        EXPECT_TRUE(fence.commit(at(root + "/temp"), at(root + "/d/x"), CommitMode::create));
        EXPECT_EQ(errnoOf(fence.relocate(at(root + "/d/x"), at("/mnt/outside/x"))), EPERM);
        EXPECT_EQ(recorder.taken(), (V{{FenceMethod::relocate, at("/mnt/outside/x")}}));
        EXPECT_TRUE(fs::exists(root + "/d/x"));

        auto landed = fence.trashItem(at(root + "/f"));
        ASSERT_TRUE(landed) << landed.error().describe();
        EXPECT_EQ(*landed, at(root + "/.Trash-" + std::to_string(::geteuid()) + "/files/f"));
        EXPECT_TRUE(recorder.taken().empty());

        auto baseCapabilities = local->capabilities(at(root + "/d/x"), at(root + "/d"));
        auto capabilities = fence.capabilities(at(root + "/d/x"), at(root + "/d"));
        ASSERT_TRUE(baseCapabilities && capabilities);
        EXPECT_TRUE(baseCapabilities->isLocalMount);
        EXPECT_FALSE(capabilities->isLocalMount);
        capabilities->isLocalMount = true;
        EXPECT_EQ(*capabilities, *baseCapabilities);

        EXPECT_NE(dynamic_cast<filekitcore::EntryBatches*>(local.get()), nullptr);
        FileSystem* asBase = &fence;
        EXPECT_EQ(dynamic_cast<filekitcore::EntryBatches*>(asBase), nullptr);
        EXPECT_EQ(dynamic_cast<filekitcore::FlatEntryListing*>(asBase), nullptr);
        EXPECT_EQ(dynamic_cast<filekitcore::TransferStreaming*>(asBase), nullptr);
        EXPECT_EQ(dynamic_cast<filekitcore::LinkResolving*>(asBase), nullptr);
        // Callers without the batches fall back to checked calls.
        std::ofstream(root + "/d/y") << "y";
        EXPECT_TRUE(filekitcore::removeFileIf(fence, at(root + "/d/y"), [](const auto&) { return true; }));
        EXPECT_FALSE(fs::exists(root + "/d/y"));
        std::ofstream("/mnt/outside/z") << "z";
        EXPECT_FALSE(filekitcore::removeFileIf(fence, at("/mnt/outside/z"), [](const auto&) { return true; }));
        EXPECT_TRUE(fs::exists("/mnt/outside/z"));
        EXPECT_EQ(recorder.taken(), (V{{FenceMethod::removeFile, at("/mnt/outside/z")}}));
    });
}

TEST(UITestWriteFence, ThreadsWritingInsideAndOutsideAtOnce) {
    ZORVIK_ON_TEST_VOLUME([] {
        const std::string root = uitestvolume::volumeRoot;
        fs::create_directories("/mnt/outside");
        auto local = std::make_shared<localfs::LocalFS>(std::make_shared<volumetopology::VolumeTopologyCache>());
        WriteFence fence(local, testHome());
        Recorder recorder;
        recorder.attach(fence);
        constexpr int threads = 8;
        constexpr int files = 25;
        std::atomic<int> unexpected{0};
        {
            std::vector<std::jthread> writers;
            for (int t = 0; t < threads; ++t) {
                writers.emplace_back([&, t] {
                    const std::string folder = root + "/t" + std::to_string(t);
                    if (!fence.makeDirectory(at(folder))) ++unexpected;
                    for (int i = 0; i < files; ++i) {
                        if (!fence.createExclusive(at(folder + "/f" + std::to_string(i)))) ++unexpected;
                        auto outside = fence.createExclusive(at("/mnt/outside/t" + std::to_string(t) + "-" + std::to_string(i)));
                        if (errnoOf(outside) != EPERM) ++unexpected;
                    }
                });
            }
        }
        EXPECT_EQ(unexpected.load(), 0);
        const auto violations = recorder.taken();
        EXPECT_EQ(violations.size(), std::size_t{threads * files});
        for (const auto& v : violations) {
            EXPECT_EQ(v.method, FenceMethod::createExclusive);
            EXPECT_TRUE(v.path.isDescendant(at("/mnt/outside"), false)) << v.path.posix();
        }
        EXPECT_TRUE(fs::is_empty("/mnt/outside"));
        for (int t = 0; t < threads; ++t) {
            EXPECT_EQ(std::distance(fs::directory_iterator(root + "/t" + std::to_string(t)), fs::directory_iterator{}),
                      files);
        }
    });
}

// A server file system that records what reaches it; resolvedPath answers the path itself or
// fails as told.
class RecordingServerFS final : public FileSystem {
public:
    std::optional<std::int32_t> resolveFailure;
    std::optional<FSPath> trashLanding;  // none: the item's own path
    std::mutex mutex;
    std::vector<std::string> calls;

    void note(std::string call) {
        std::lock_guard lock(mutex);
        calls.push_back(std::move(call));
    }
    std::vector<std::string> taken() {
        std::lock_guard lock(mutex);
        return std::exchange(calls, {});
    }

    std::string scheme() const override { return "sftp"; }
    filekitcore::CommitStrategy commitStrategy() const override { return filekitcore::CommitStrategy::tempThenRename; }
    filekitcore::FSResult<filekitcore::FSCapabilities> capabilities(const FSPath&, const FSPath&) override {
        filekitcore::FSCapabilities c;
        c.isLocalMount = true;
        return c;
    }
    filekitcore::Stream<filekitcore::ListingEvent> list(const FSPath&) override {
        return filekitcore::Stream<filekitcore::ListingEvent>::finished();
    }
    filekitcore::FSResult<filekitcore::FileItem> stat(const FSPath& path) override {
        note("stat " + path.posix());
        return std::unexpected(ReadError::posix(ENOENT, path));
    }
    filekitcore::FSResult<FSPath> resolvedPath(const FSPath& path) override {
        note("resolve " + path.posix());
        if (resolveFailure) return std::unexpected(ReadError::posix(*resolveFailure, path));
        return path;
    }
    filekitcore::FSResult<std::int64_t> availableCapacity(const FSPath&) override { return 0; }
    filekitcore::BlockStream readContents(const FSPath&) override { return filekitcore::BlockStream::finished(); }
    filekitcore::Stream<filekitcore::FSChange> watch(const FSPath&) override {
        return filekitcore::Stream<filekitcore::FSChange>::finished();
    }
    filekitcore::FSResult<filekitcore::CreatedFile> createExclusive(const FSPath& path) override {
        note("create " + path.posix());
        return filekitcore::CreatedFile{};
    }
    filekitcore::FSResult<void> copyContents(const FSPath&, const FSPath& toTemp,
                                             const filekitcore::ProgressCallback&) override {
        note("copy " + toTemp.posix());
        return {};
    }
    filekitcore::FSResult<CloneOutcome> cloneContents(const FSPath&, const FSPath& to) override {
        note("clone " + to.posix());
        return CloneOutcome::cloned;
    }
    filekitcore::FSResult<void> commit(const FSPath&, const FSPath& to, CommitMode, filekitcore::Durability) override {
        note("commit " + to.posix());
        return {};
    }
    filekitcore::FSResult<void> removeFile(const FSPath& path) override {
        note("remove " + path.posix());
        return {};
    }
    filekitcore::FSResult<void> makeDirectory(const FSPath& path) override {
        note("mkdir " + path.posix());
        return {};
    }
    filekitcore::FSResult<void> removeDirectory(const FSPath& path) override {
        note("rmdir " + path.posix());
        return {};
    }
    filekitcore::FSResult<FSPath> trashItem(const FSPath& path) override {
        note("trash " + path.posix());
        return trashLanding.value_or(path);
    }
    filekitcore::FSResult<void> relocate(const FSPath&, const FSPath& to) override {
        note("relocate " + to.posix());
        return {};
    }
};

TEST(UITestWriteFence, OnServersAndInArchivesOnlyBelowTheRemoteFolder) {
    auto server = std::make_shared<RecordingServerFS>();
    WriteFence fence(server, testHome());
    Recorder recorder;
    recorder.attach(fence);
    const FSEndpoint sftp = FSEndpoint::sftp(filekitcore::SFTPConnectionID());
    const FSEndpoint otherServer = FSEndpoint::sftp(filekitcore::SFTPConnectionID());
    const FSEndpoint archive = FSEndpoint::archive(filekitcore::ArchiveID());
    const std::string remote = "/mnt/ZORV-UI-3f2a9c01/sftp/remote";
    using Calls = std::vector<std::string>;
    using V = std::vector<FenceViolation>;

    EXPECT_TRUE(fence.createExclusive(FSPath(sftp, remote + "/f")));
    EXPECT_TRUE(fence.makeDirectory(FSPath(otherServer, remote + "/d")));
    EXPECT_TRUE(fence.copyContents(FSPath(sftp, "/etc/passwd"), FSPath(archive, remote + "/t"), {}));
    EXPECT_EQ(server->taken(), (Calls{"resolve " + remote, "create " + remote + "/f", "resolve " + remote,
                                      "mkdir " + remote + "/d", "resolve " + remote, "copy " + remote + "/t"}));
    EXPECT_TRUE(recorder.taken().empty());

    // The remote folder itself, elsewhere on the server, and a local path below the remote folder's name.
    EXPECT_EQ(errnoOf(fence.makeDirectory(FSPath(sftp, remote))), EPERM);
    EXPECT_EQ(errnoOf(fence.removeFile(FSPath(sftp, "/home/u/f"))), EPERM);
    EXPECT_EQ(errnoOf(fence.relocate(FSPath(archive, "/mnt/ZORV-UI-3f2a9c01/f"), FSPath(archive, remote + "/f"))),
              EPERM);
    EXPECT_EQ(recorder.taken(), (V{{FenceMethod::makeDirectory, FSPath(sftp, remote)},
                                   {FenceMethod::removeFile, FSPath(sftp, "/home/u/f")},
                                   {FenceMethod::relocate, FSPath(archive, "/mnt/ZORV-UI-3f2a9c01/f")}}));
    EXPECT_EQ(server->taken(), (Calls{"resolve /mnt/ZORV-UI-3f2a9c01/sftp", "resolve /home/u",
                                      "resolve /mnt/ZORV-UI-3f2a9c01"}))
        << "one resolution per checked path; the second path of a refused pair is not checked";

    EXPECT_EQ(fence.cloneContents(FSPath(sftp, remote + "/a"), FSPath(sftp, remote + "/b")), CloneOutcome::unsupported);
    auto trashed = fence.trashItem(FSPath(sftp, remote + "/f"));
    ASSERT_FALSE(trashed);
    EXPECT_EQ(trashed.error(), AnyError(WriteError::posix(ENOTSUP, FSPath(sftp, remote + "/f"))));
    EXPECT_EQ(server->taken(), (Calls{"resolve " + remote}));
    EXPECT_TRUE(recorder.taken().empty());
    EXPECT_TRUE(recorder.unavailable.empty());

    // Reads go through untouched.
    (void)fence.stat(FSPath(sftp, "/etc/passwd"));
    EXPECT_EQ(server->taken(), (Calls{"stat /etc/passwd"}));
    auto capabilities = fence.capabilities(FSPath(sftp, remote), FSPath(sftp, remote));
    ASSERT_TRUE(capabilities);
    EXPECT_FALSE(capabilities->isLocalMount);

    // A lost connection fails the write quietly; other resolution failures are violations.
    server->resolveFailure = ENOTCONN;
    auto lost = fence.commit(FSPath(sftp, remote + "/t"), FSPath(sftp, remote + "/f"), CommitMode::overwrite);
    ASSERT_FALSE(lost);
    EXPECT_EQ(lost.error(), AnyError(WriteError::posix(ENOTCONN, FSPath(sftp, remote + "/t"))));
    EXPECT_TRUE(recorder.taken().empty());
    server->resolveFailure = EACCES;
    EXPECT_EQ(errnoOf(fence.removeFile(FSPath(sftp, remote + "/f"))), EPERM);
    EXPECT_EQ(recorder.taken(), (V{{FenceMethod::removeFile, FSPath(sftp, remote + "/f")}}));
    EXPECT_EQ(server->taken(), (Calls{"resolve " + remote, "resolve " + remote}));
}

// Trashing a local item: its trash folder and its landing must lie on the volume too.
TEST(UITestWriteFence, TrashingLocallyNeedsATrashFolderAndALandingOnTheVolume) {
    auto base = std::make_shared<RecordingServerFS>();
    WriteFence fence(base, testHome());
    Recorder recorder;
    recorder.attach(fence);
    const FSPath item = at("/mnt/ZORV-UI-3f2a9c01/h/f");
    const FSPath volumeTrash = at("/mnt/ZORV-UI-3f2a9c01/.Trash-0");
    const FSPath homeTrash = at("/root/.local/share/Trash");
    using Calls = std::vector<std::string>;
    using V = std::vector<FenceViolation>;

    std::optional<FSPath> trashFolder;
    fence.trashDirectory = [&](const FSPath&) { return trashFolder; };
    auto result = fence.trashItem(item);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), AnyError(WriteError::posix(ENOTSUP, item)));
    EXPECT_EQ(recorder.unavailable, std::vector<FSPath>{item});
    EXPECT_TRUE(recorder.taken().empty());

    trashFolder = homeTrash;
    result = fence.trashItem(item);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), AnyError(WriteError::posix(EPERM, homeTrash)));
    EXPECT_EQ(recorder.taken(), (V{{FenceMethod::trashItem, homeTrash}}));
    EXPECT_EQ(base->taken(), (Calls{"resolve /mnt/ZORV-UI-3f2a9c01/h", "resolve /mnt/ZORV-UI-3f2a9c01/h"}))
        << "the base is asked to trash nothing";

    trashFolder = volumeTrash;
    base->trashLanding = at("/elsewhere/files/f");
    result = fence.trashItem(item);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), AnyError(WriteError::posix(EPERM, at("/elsewhere/files/f"))));
    EXPECT_EQ(recorder.taken(), (V{{FenceMethod::trashItem, at("/elsewhere/files/f")}}));

    base->trashLanding = volumeTrash.appending("files").appending("f");
    result = fence.trashItem(item);
    ASSERT_TRUE(result);
    EXPECT_EQ(*result, *base->trashLanding);
    EXPECT_TRUE(recorder.taken().empty());
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::appshell
