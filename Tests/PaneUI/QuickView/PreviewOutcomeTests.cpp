// The outcome of a cursor item, off the window: links over real files, the archive gate, server
// items with and without a copier, the mapping of copy failures and the request for a copy.

#include "PaneUI/QuickView/PreviewOutcome.h"

#include "Commands/PreviewContentTypes.h"
#include "Commands/RemoteView/RemoteViewCache.h"
#include "FileKitCore/Concurrency/TaskContext.h"
#include "LocalFS/LocalFS.h"
#include "Platform/TempFolder.h"
#include "Preview/PreviewLimits.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <thread>

namespace zorvik::paneui::testing::previewoutcome {

namespace fs = std::filesystem;
using commands::RemoteCopy;
using commands::RemoteCopyKind;
using commands::RemoteViewError;
using filekitcore::AnyError;
using filekitcore::FileItem;
using filekitcore::FileKind;
using filekitcore::FSEndpoint;
using filekitcore::FSPath;
using preview::NoPreviewReason;
using preview::PreviewPlan;
namespace Outcome = QuickViewOutcome;

// The local file system, reading a server's or an archive's paths from the same local paths.
class MirroringFileSystem final : public filekitcore::FileSystem {
public:
    explicit MirroringFileSystem(filekitcore::FileSystem& inner) : inner_(inner) {}

    std::string scheme() const override { return inner_.scheme(); }
    filekitcore::CommitStrategy commitStrategy() const override { return inner_.commitStrategy(); }
    filekitcore::FSResult<filekitcore::FSCapabilities> capabilities(const FSPath& a, const FSPath& b) override {
        return inner_.capabilities(map(a), map(b));
    }
    filekitcore::Stream<filekitcore::ListingEvent> list(const FSPath& p) override { return inner_.list(map(p)); }
    filekitcore::FSResult<FileItem> stat(const FSPath& p) override { return inner_.stat(map(p)); }
    filekitcore::FSResult<FileKind> resolvedKind(const FSPath& p) override { return inner_.resolvedKind(map(p)); }
    filekitcore::FSResult<FSPath> resolvedPath(const FSPath& p) override { return inner_.resolvedPath(map(p)); }
    filekitcore::FSResult<std::int64_t> availableCapacity(const FSPath& p) override {
        return inner_.availableCapacity(map(p));
    }
    filekitcore::BlockStream readContents(const FSPath& p) override { return inner_.readContents(map(p)); }
    filekitcore::Stream<filekitcore::FSChange> watch(const FSPath& p) override { return inner_.watch(map(p)); }
    filekitcore::FSResult<filekitcore::CreatedFile> createExclusive(const FSPath& p) override {
        return inner_.createExclusive(map(p));
    }
    filekitcore::FSResult<void> copyContents(const FSPath& a, const FSPath& b,
                                             const filekitcore::ProgressCallback& progress) override {
        return inner_.copyContents(map(a), map(b), progress);
    }
    filekitcore::FSResult<void> commit(const FSPath& a, const FSPath& b, filekitcore::CommitMode mode,
                                       filekitcore::Durability durability) override {
        return inner_.commit(map(a), map(b), mode, durability);
    }
    filekitcore::FSResult<void> removeFile(const FSPath& p) override { return inner_.removeFile(map(p)); }
    filekitcore::FSResult<void> makeDirectory(const FSPath& p) override { return inner_.makeDirectory(map(p)); }
    filekitcore::FSResult<void> removeDirectory(const FSPath& p) override { return inner_.removeDirectory(map(p)); }
    filekitcore::FSResult<FSPath> trashItem(const FSPath& p) override { return inner_.trashItem(map(p)); }
    filekitcore::FSResult<void> relocate(const FSPath& a, const FSPath& b) override {
        return inner_.relocate(map(a), map(b));
    }

private:
    static FSPath map(const FSPath& p) { return FSPath::local(p.components(), p.isAbsolute()); }
    filekitcore::FileSystem& inner_;
};

PreviewPlan none(NoPreviewReason::Unreadable reason) { return PreviewPlan::none(NoPreviewReason{reason}); }

class PreviewOutcomeTest : public ::testing::Test {
protected:
    platform::testing::TempFolder temp;
    localfs::LocalFS local{nullptr};
    MirroringFileSystem mirror{local};
    const commands::PreviewContentTypes types;
    const FSEndpoint server = FSEndpoint::sftp(filekitcore::SFTPConnectionID());

    fs::path at(const std::string& name) { return temp.path() / name; }
    void write(const std::string& name, const std::string& bytes) {
        std::ofstream(at(name), std::ios::binary) << bytes;
    }
    void link(const std::string& name, const std::string& destination) {
        ASSERT_EQ(::symlink(destination.c_str(), at(name).c_str()), 0);
    }
    // The pane's entry of a local path, as the listing gives it.
    PreviewRequest localRequest(const std::string& name) {
        const FSPath path = FSPath::local(at(name).string());
        auto item = local.stat(path);
        EXPECT_TRUE(item.has_value());
        return PreviewRequest{path, item.value_or(FileItem{}), false};
    }
    static PreviewRequest entry(FSPath path, FileKind kind, std::int64_t size) {
        FileItem item;
        item.name = path.lastComponent().value_or("");
        item.kind = kind;
        item.logicalSize = size;
        return PreviewRequest{std::move(path), item, false};
    }
    PreviewOutcome outcomeOf(const std::optional<PreviewRequest>& request, const PreviewCopier& copier = {},
                             const ArchiveFollows& follows = {}) {
        return Outcome::outcome(request, mirror, copier, follows, types);
    }
    // A copier that serves the head of a local file as the copy of a server file of `serverSize`.
    PreviewCopier copierOf(const std::string& copyName, std::int64_t serverSize, std::vector<RemoteCopyKind>* kinds = nullptr) {
        return [this, copyName, serverSize, kinds](const FSPath&, const RemoteCopyKind& kind) -> std::expected<RemoteCopy, AnyError> {
            if (kinds) kinds->push_back(kind);
            return RemoteCopy{at(copyName).string(), std::nullopt, serverSize, true};
        };
    }
};

TEST_F(PreviewOutcomeTest, NoRequestIsTheEmptyOutcome) {
    EXPECT_EQ(outcomeOf(std::nullopt), PreviewOutcome::empty());
    EXPECT_EQ(PreviewOutcome::empty().plan, PreviewPlan::none(NoPreviewReason{NoPreviewReason::NoEntry{}}));
}

TEST_F(PreviewOutcomeTest, ALinkChainIsFollowedToItsFileAndKeepsTheLinksName) {
    write("c.txt", "the end of the chain\n");
    link("b", at("c.txt").string());
    link("a", "b");
    const auto outcome = outcomeOf(localRequest("a"));
    const FSPath c = FSPath::local(at("c.txt").string());
    EXPECT_EQ(outcome.linkTarget, c);
    EXPECT_EQ(outcome.readPath, c);
    EXPECT_EQ(outcome.byteCount, 21);
    EXPECT_EQ(outcome.entryName, "a");
    EXPECT_TRUE(std::holds_alternative<PreviewPlan::Text>(outcome.plan.value));
}

TEST_F(PreviewOutcomeTest, RelativeAndAbsoluteDestinationsAreResolvedLexically) {
    EXPECT_EQ(Outcome::hop("../x", FSPath::local("/A/B/link")), FSPath::local("/A/x"));
    EXPECT_EQ(Outcome::hop("./y/../z", FSPath::local("/A/B/link")), FSPath::local("/A/B/z"));
    EXPECT_EQ(Outcome::hop("/etc/hosts", FSPath::local("/A/B/link")), FSPath::local("/etc/hosts"));
    EXPECT_EQ(Outcome::hop("x", FSPath::local(std::vector<std::string>{}, true)), std::nullopt);
}

TEST_F(PreviewOutcomeTest, AMissingTargetHasNoSizeAndACycleStopsAfterEightReads) {
    link("dangling", "gone.txt");
    const auto missing = outcomeOf(localRequest("dangling"));
    EXPECT_EQ(missing.linkTarget, FSPath::local(at("gone.txt").string()));
    EXPECT_EQ(missing.byteCount, std::nullopt);
    EXPECT_EQ(missing.plan, PreviewPlan::none(NoPreviewReason{NoPreviewReason::LinkTargetMissing{}}));

    link("p", "q");
    link("q", "p");
    const auto request = localRequest("p");
    // Eight hops from p end on p again: still a link.
    EXPECT_EQ(Outcome::linkTarget(request), FSPath::local(at("p").string()));
    EXPECT_EQ(outcomeOf(request).plan, PreviewPlan::none(NoPreviewReason{NoPreviewReason::LinkLoop{}}));
}

TEST_F(PreviewOutcomeTest, ServerItemsWithoutACopierAndServerFoldersSpeakOfTheServer) {
    const FSPath folder(server, "/srv/daten");
    const FSPath file(server, "/srv/notes.txt");
    for (const auto& [request, copier] : {std::pair{entry(folder, FileKind::directory, 0), copierOf("x", 0)},
                                          std::pair{entry(file, FileKind::file, 5), PreviewCopier{}}}) {
        const auto outcome = outcomeOf(request, copier);
        EXPECT_EQ(outcome.plan, PreviewPlan::none(NoPreviewReason{NoPreviewReason::Remote{}}));
        EXPECT_EQ(outcome.entryName, request.path.lastComponent());
        EXPECT_EQ(outcome.readPath, std::nullopt);
    }
}

TEST_F(PreviewOutcomeTest, ACopiedServerFileIsReadFromItsCopyWithTheServersSize) {
    write("head.txt", "the first bytes\n");
    write("big.txt", "the first bytes and more\n");
    std::vector<RemoteCopyKind> kinds;
    const auto outcome = outcomeOf(entry(FSPath(server, at("big.txt").string()), FileKind::file, 900000000),
                                   copierOf("head.txt", 900000000, &kinds));
    EXPECT_EQ(outcome.readPath, FSPath::local(at("head.txt").string()));
    EXPECT_EQ(outcome.byteCount, 900000000);
    EXPECT_EQ(outcome.remoteSize, 900000000);
    EXPECT_EQ(outcome.entryName, "big.txt");
    ASSERT_EQ(kinds.size(), 1u);
    EXPECT_EQ(kinds[0], RemoteCopyKind::head(preview::PreviewLimits::maxBytes));
}

TEST_F(PreviewOutcomeTest, CopyFailuresBecomeTheirPlans) {
    write("x.txt", "server text\n");
    const FSPath file(server, at("x.txt").string());
    const struct {
        AnyError failure;
        PreviewPlan plan;
    } cases[] = {
        {RemoteViewError::notAFile(), none({EISDIR})},
        {RemoteViewError::notEnoughSpace(5000, 12),
         PreviewPlan::none(NoPreviewReason{NoPreviewReason::RemoteCopy{preview::RemoteCopyFailure::notEnoughSpace(5000, 12), "x.txt"}})},
        {RemoteViewError::fileIsChanging(),
         PreviewPlan::none(NoPreviewReason{NoPreviewReason::RemoteCopy{preview::RemoteCopyFailure::fileIsChanging(), "x.txt"}})},
        {filekitcore::PosixError(EACCES), none({EACCES})},
    };
    for (const auto& c : cases) {
        const PreviewCopier failing = [&](const FSPath&, const RemoteCopyKind&) -> std::expected<RemoteCopy, AnyError> {
            return std::unexpected(c.failure);
        };
        EXPECT_EQ(outcomeOf(entry(file, FileKind::file, 10), failing).plan, c.plan) << c.failure.describe();
    }
}

TEST_F(PreviewOutcomeTest, ArchiveEntriesNeedTheBooksConsentAndLinksAskWithSizeZero) {
    const FSEndpoint archive = FSEndpoint::archive(filekitcore::ArchiveID());
    write("entry.txt", "inside\n");
    const auto file = entry(FSPath(archive, at("entry.txt").string()), FileKind::file, 7);
    const auto inArchive = PreviewPlan::none(NoPreviewReason{NoPreviewReason::InArchive{}});
    EXPECT_EQ(outcomeOf(file, copierOf("entry.txt", 7)).plan, inArchive);
    EXPECT_EQ(outcomeOf(file, copierOf("entry.txt", 7)).entryName, "entry.txt");

    std::vector<std::optional<std::int64_t>> asked;
    bool follows = false;
    const ArchiveFollows book = [&](const FSPath&, std::optional<std::int64_t> size) {
        asked.push_back(size);
        return follows;
    };
    EXPECT_EQ(outcomeOf(file, copierOf("entry.txt", 7), book).plan, inArchive);
    follows = true;
    const auto followed = outcomeOf(file, copierOf("entry.txt", 7), book);
    EXPECT_TRUE(std::holds_alternative<PreviewPlan::Text>(followed.plan.value));
    EXPECT_EQ(followed.readPath, FSPath::local(at("entry.txt").string()));
    outcomeOf(entry(FSPath(archive, "/docs/link"), FileKind::symlink, 99), copierOf("entry.txt", 7), book);
    EXPECT_EQ(asked, (std::vector<std::optional<std::int64_t>>{7, 7, 0}));
}

TEST_F(PreviewOutcomeTest, AStalledCopyEndsWithItsRunsStop) {
    write("slow.txt", "slow\n");
    std::atomic<bool> waiting{false};
    const PreviewCopier stalling = [&](const FSPath&, const RemoteCopyKind&) -> std::expected<RemoteCopy, AnyError> {
        waiting = true;
        std::mutex mutex;
        std::condition_variable_any never;
        std::unique_lock lock(mutex);
        never.wait(lock, filekitcore::TaskContext::current().stopToken(), [] { return false; });
        return std::unexpected(AnyError(filekitcore::CancellationError()));
    };
    const auto context = filekitcore::TaskContext::makeRoot();
    std::optional<PreviewOutcome> outcome;
    std::thread worker([&] {
        filekitcore::TaskContext::Scope scope(context);
        outcome = outcomeOf(entry(FSPath(server, at("slow.txt").string()), FileKind::file, 10), stalling);
    });
    while (!waiting) std::this_thread::yield();
    context.requestStop();
    worker.join();
    ASSERT_TRUE(outcome.has_value());
    EXPECT_FALSE(std::holds_alternative<PreviewPlan::Text>(outcome->plan.value));
}

TEST_F(PreviewOutcomeTest, TheRequestForACopyIsAReadOnlyFileOfTheCopysSize) {
    write("copy.bin", std::string(1234, 'z'));
    FileItem item;
    item.name = "inner.bin";
    item.kind = FileKind::symlink;
    item.logicalSize = 99;
    item.nlink = 3;
    const PreviewRequest of{FSPath(FSEndpoint::archive(filekitcore::ArchiveID()), "/a/inner.bin"), item, false};
    const auto request = Outcome::requestForCopy(at("copy.bin").string(), of);
    EXPECT_EQ(request.path, FSPath::local(at("copy.bin").string()));
    EXPECT_EQ(request.item.name, "inner.bin");
    EXPECT_EQ(request.item.kind, FileKind::file);
    EXPECT_EQ(request.item.logicalSize, 1234);
    EXPECT_EQ(request.item.mode, S_IFREG | 0444);
    EXPECT_EQ(request.item.nlink, 1);
    // Without the copy the entry's own size stands.
    EXPECT_EQ(Outcome::requestForCopy(at("gone.bin").string(), of).item.logicalSize, 99);
}

}  // namespace zorvik::paneui::testing::previewoutcome
