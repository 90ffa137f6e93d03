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
#include "FileKitCore/FileSystemOperations.h"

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

    ZORVIK_FILE_SYSTEM_OPERATIONS;
    filekitcore::Stream<filekitcore::FSChange> armedWatch(
        const filekitcore::FSPath& folder, std::optional<std::uint64_t> sinceEventID,
        std::shared_ptr<filekitcore::WatchArming::Ticket> ticket) override;
    filekitcore::FSResult<std::vector<std::uint8_t>> readLink(const filekitcore::FSPath& path) override;

private:
    // Passes when the base's resolved parent and the path itself lie within the allowed area.
    filekitcore::FSResult<void> check(const filekitcore::FSPath& path, FenceMethod method);
    // The purely lexical test against `root`.
    bool isInside(const filekitcore::FSPath& path) const;
    filekitcore::FSResult<void> refuse(const filekitcore::FSPath& path, FenceMethod method);
};

}  // namespace zorvik::appshell
