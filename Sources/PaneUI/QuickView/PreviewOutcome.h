#pragma once
// What one quick-view run asks about and what its planning yields: the request for the item under
// the source pane's cursor, the outcome with the plan and the facts the head line needs, and the
// pieces that make the outcome off the main thread (link resolution, the copies of server and
// archive files through a copier, the request for a local copy of an archive entry). Nothing
// here touches the window: everything a computation needs is passed in. No Qt.

#include "FileKitCore/AnyError.h"
#include "FileKitCore/Paths/FSPath.h"
#include "FileKitCore/Paths/FileItem.h"
#include "Preview/PreviewPlan.h"
#include "Preview/PreviewPlanner.h"

#include <cerrno>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace zorvik::filekitcore {
class FileSystem;
}
namespace zorvik::commands {
class WorkspaceStore;
struct RemoteCopy;
struct RemoteCopyKind;
}  // namespace zorvik::commands
namespace zorvik::preview {
class ContentTypes;
}

namespace zorvik::paneui {

// The item to preview: its full path and the pane's entry.
struct PreviewRequest {
    filekitcore::FSPath path;
    filekitcore::FileItem item;
    bool isParent = false;
};

struct PreviewOutcome {
    preview::PreviewPlan plan;
    // The path whose bytes the preview reads: a local copy, a link's target or the item itself.
    std::optional<filekitcore::FSPath> readPath;
    std::optional<std::string> entryName;
    std::optional<filekitcore::FSPath> linkTarget;
    std::optional<std::string> typeDescription;
    std::optional<std::int64_t> byteCount;
    // The size on the server of a copied file.
    std::optional<std::int64_t> remoteSize;

    // No request: nothing under the cursor.
    static PreviewOutcome empty();
    bool operator==(const PreviewOutcome&) const = default;
};

// The last local copy made during one planning; written by the planner's copy calls, read after.
class MaterializedCopyBox {
public:
    void store(preview::MaterializedCopy copy) {
        std::lock_guard lock(mutex_);
        stored_ = std::move(copy);
    }
    std::optional<preview::MaterializedCopy> stored() const {
        std::lock_guard lock(mutex_);
        return stored_;
    }

private:
    mutable std::mutex mutex_;
    std::optional<preview::MaterializedCopy> stored_;
};

// The copy cache answered that the server's entry is no file.
struct NotAFileError final : filekitcore::ErrorOf<NotAFileError> {
    std::optional<std::int32_t> errnoValue() const override { return EISDIR; }
    std::string describe() const override { return "not a file"; }
    bool operator==(const NotAFileError&) const { return true; }
};

// Makes a local copy of a server or archive file; blocking, callable from any thread.
using PreviewCopier = std::function<std::expected<commands::RemoteCopy, filekitcore::AnyError>(
    const filekitcore::FSPath&, const commands::RemoteCopyKind&)>;
// Whether the panes may follow the cursor onto an archive entry (path, declared size); blocking,
// called on the outcome's thread.
using ArchiveFollows = std::function<bool(const filekitcore::FSPath&, std::optional<std::int64_t>)>;

namespace QuickViewOutcome {

// The probe the planner reads to classify a file.
inline constexpr std::int64_t probeBytes = 65536;
// The most links followed one after another.
inline constexpr int maxLinkHops = 8;

// Blocking; on a worker, stopping with the thread's task context. Never fails: a cancelled
// planning gives an unreadable plan that the caller drops. An empty copier or predicate is none.
PreviewOutcome outcome(const std::optional<PreviewRequest>& request, filekitcore::FileSystem& fs,
                       const PreviewCopier& copier, const ArchiveFollows& archiveFollows,
                       const preview::ContentTypes& types);
// The resolved target of a local link item (readlink, at most eight hops); none when the item is
// no link or its first read fails.
std::optional<filekitcore::FSPath> linkTarget(const PreviewRequest& request);
// One step: an absolute destination as it stands, a relative one against the link's folder,
// with "." and ".." taken out lexically.
std::optional<filekitcore::FSPath> hop(std::string_view destination, const filekitcore::FSPath& from);
// The planner's copy function over a copier, recording each copy in `box`.
preview::Materialize materializer(PreviewCopier copier, std::shared_ptr<MaterializedCopyBox> box);
// The request for a local copy (a local path) of the requested item; reads the copy's size.
PreviewRequest requestForCopy(const std::string& copyPath, const PreviewRequest& of);
// The copier over the workspace's view-copy cache; none without a cache.
PreviewCopier cacheCopier(const commands::WorkspaceStore& workspace);

}  // namespace QuickViewOutcome

}  // namespace zorvik::paneui
