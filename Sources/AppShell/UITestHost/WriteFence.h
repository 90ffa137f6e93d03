#pragma once
// A file system in front of another one that lets through only writes on the test volume of a
// test home (on a server or in an archive: below the volume's path followed by sftp/remote, on that
// endpoint). Reads go to the base untouched. A write at a path outside is handed to `onViolation`
// (by default: the report line, then the process ends with status 70) and fails with EPERM without
// reaching the base. Cloning is never passed on; trashing only where the trash folder and the
// landing lie on the volume too.
//
// Each checked path costs one resolvedPath() of its parent on the base. The fence checks the
// resolved parent and then hands the unresolved path to the base, so a folder swapped for a link
// in between escapes it: this is test tooling, not a security boundary.
//
// It offers none of the optional facilities (flat listing, transfer streams, entry batches), so
// callers take their fallbacks, which come through the checked calls.

#include "AppShell/UITestHost/FenceRule.h"
#include "FileKitCore/FileSystem.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zorvik::appshell {

struct UITestHome;

class WriteFence final : public filekitcore::FileSystem {
public:
    WriteFence(std::shared_ptr<filekitcore::FileSystem> base, const UITestHome& home);

    const std::shared_ptr<filekitcore::FileSystem> base;
    const filekitcore::FSPath root;                              // the test volume's root
    const std::optional<std::vector<std::string>> remoteRoot;  // none: every non-local write is refused

    // Replaceable handlers (tests record instead of ending); called from any thread.
    std::function<std::optional<filekitcore::FSPath>(const filekitcore::FSPath&)> trashDirectory;
    std::function<void(const FenceViolation&)> onViolation;
    std::function<void(const filekitcore::FSPath&)> onTrashUnavailable;

    std::string scheme() const override;
    filekitcore::CommitStrategy commitStrategy() const override;
    filekitcore::FSResult<filekitcore::FSCapabilities> capabilities(const filekitcore::FSPath& from,
                                                                    const filekitcore::FSPath& to) override;
    filekitcore::Stream<filekitcore::ListingEvent> list(const filekitcore::FSPath& folder) override;
    filekitcore::Stream<filekitcore::ListingEvent> list(const filekitcore::FSPath& folder,
                                                        const filekitcore::ListingOptions& options) override;
    filekitcore::FSResult<filekitcore::FileItem> stat(const filekitcore::FSPath& path) override;
    filekitcore::FSResult<filekitcore::FileKind> resolvedKind(const filekitcore::FSPath& path) override;
    filekitcore::FSResult<filekitcore::FSPath> resolvedPath(const filekitcore::FSPath& path) override;
    filekitcore::FSResult<std::int64_t> availableCapacity(const filekitcore::FSPath& path) override;
    filekitcore::FSResult<filekitcore::VolumeCapacity> volumeCapacity(const filekitcore::FSPath& path) override;
    filekitcore::BlockStream readContents(const filekitcore::FSPath& file) override;
    filekitcore::Stream<filekitcore::FSChange> watch(const filekitcore::FSPath& folder) override;
    filekitcore::Stream<filekitcore::FSChange> watch(const filekitcore::FSPath& folder,
                                                     std::optional<std::uint64_t> sinceEventID) override;
    std::optional<std::uint64_t> currentEventID(const filekitcore::FSPath& path) override;
    filekitcore::FSResult<filekitcore::CreatedFile> createExclusive(const filekitcore::FSPath& path) override;
    filekitcore::FSResult<filekitcore::CreatedFile> createExclusiveWithNotice(
        const filekitcore::FSPath& path, const std::function<void(const filekitcore::EntryIdentity&)>& notice) override;
    filekitcore::FSResult<void> copyContents(const filekitcore::FSPath& from, const filekitcore::FSPath& toTemp,
                                             const filekitcore::ProgressCallback& progress) override;
    filekitcore::FSResult<filekitcore::CloneOutcome> cloneContents(const filekitcore::FSPath& from,
                                                                   const filekitcore::FSPath& to) override;
    filekitcore::FSResult<void> writeContents(filekitcore::BlockStream source, const filekitcore::FSPath& toTemp,
                                              std::int64_t expectedBytes,
                                              const filekitcore::TransferAttributes& attributes,
                                              const filekitcore::ProgressCallback& progress) override;
    using filekitcore::FileSystem::commit;
    filekitcore::FSResult<void> commit(const filekitcore::FSPath& temp, const filekitcore::FSPath& to,
                                       filekitcore::CommitMode mode, filekitcore::Durability durability) override;
    filekitcore::FSResult<filekitcore::FSPath> swapKeepingDisplaced(const filekitcore::FSPath& temp,
                                                                    const filekitcore::FSPath& over) override;
    filekitcore::FSResult<void> removeFile(const filekitcore::FSPath& path) override;
    filekitcore::FSResult<void> makeDirectory(const filekitcore::FSPath& path) override;
    filekitcore::FSResult<void> removeDirectory(const filekitcore::FSPath& path) override;
    filekitcore::FSResult<filekitcore::FSPath> trashItem(const filekitcore::FSPath& path) override;
    filekitcore::FSResult<void> relocate(const filekitcore::FSPath& from, const filekitcore::FSPath& to) override;
    filekitcore::FSResult<filekitcore::FileOwnership> ownership(const filekitcore::FSPath& path) override;
    filekitcore::FSResult<filekitcore::FileOwnership> adoptMetadata(const filekitcore::FSPath& from,
                                                                    const filekitcore::FSPath& onto) override;
    filekitcore::FSResult<void> setModificationTime(const filekitcore::FSPath& path,
                                                    const filekitcore::FileTimestamp& modified) override;
    filekitcore::FSResult<void> flushTemp(const filekitcore::FSPath& temp, filekitcore::Durability durability) override;
    filekitcore::FSResult<std::vector<std::uint8_t>> readLink(const filekitcore::FSPath& path) override;

private:
    // Passes when the base's resolved parent and the path itself lie within the allowed area.
    filekitcore::FSResult<void> check(const filekitcore::FSPath& path, FenceMethod method);
    // The purely lexical test against `root`.
    bool isInside(const filekitcore::FSPath& path) const;
    filekitcore::FSResult<void> refuse(const filekitcore::FSPath& path, FenceMethod method);
};

}  // namespace zorvik::appshell
