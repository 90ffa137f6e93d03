#include "PaneUI/QuickView/PreviewOutcome.h"

#include "Commands/RemoteView/RemoteViewCache.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "FileKitCore/FileSystem.h"
#include "Preview/ContentTypes.h"
#include "Preview/PreviewLimits.h"
#include "Preview/PreviewSubject.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <vector>

namespace zorvik::paneui {

using filekitcore::AnyError;
using filekitcore::FileKind;
using filekitcore::FSPath;
using preview::NoPreviewReason;
using preview::PreviewPlan;

PreviewOutcome PreviewOutcome::empty() {
    PreviewOutcome outcome;
    outcome.plan = PreviewPlan::none(NoPreviewReason{NoPreviewReason::NoEntry{}});
    return outcome;
}

namespace QuickViewOutcome {

namespace {

// Only the name: the archive card of an entry the panes do not follow.
PreviewOutcome inArchive(const PreviewRequest& request) {
    PreviewOutcome outcome;
    outcome.plan = PreviewPlan::none(NoPreviewReason{NoPreviewReason::InArchive{}});
    outcome.entryName = request.item.name;
    return outcome;
}

PreviewOutcome remote(const PreviewRequest& request) {
    PreviewOutcome outcome;
    outcome.plan = PreviewPlan::none(NoPreviewReason{NoPreviewReason::Remote{}});
    outcome.entryName = request.path.lastComponent();
    return outcome;
}

std::optional<std::string> readLink(const std::string& path) {
    std::vector<char> buffer(PATH_MAX + 1);
    const ssize_t length = ::readlink(path.c_str(), buffer.data(), buffer.size());
    if (length < 0 || static_cast<std::size_t>(length) >= buffer.size()) return std::nullopt;
    return std::string(buffer.data(), static_cast<std::size_t>(length));
}

}  // namespace

std::optional<FSPath> hop(std::string_view destination, const FSPath& from) {
    if (!destination.empty() && destination.front() == '/') return FSPath::local(destination);
    const auto folder = from.parent();
    if (!folder) return std::nullopt;
    std::vector<std::string> components = folder->components();
    std::size_t start = 0;
    while (start <= destination.size()) {
        std::size_t end = destination.find('/', start);
        if (end == std::string_view::npos) end = destination.size();
        const std::string_view part = destination.substr(start, end - start);
        if (part == "..") {
            if (!components.empty()) components.pop_back();
        } else if (!part.empty() && part != ".") {
            components.emplace_back(part);
        }
        start = end + 1;
    }
    return FSPath::local(std::move(components), folder->isAbsolute());
}

std::optional<FSPath> linkTarget(const PreviewRequest& request) {
    if (request.item.kind != FileKind::symlink) return std::nullopt;
    FSPath current = request.path;
    std::optional<FSPath> result;
    for (int step = 0; step < maxLinkHops; ++step) {
        const auto destination = readLink(current.posix());
        if (!destination) break;
        auto next = hop(*destination, current);
        if (!next) break;
        result = *next;
        current = std::move(*next);
    }
    return result;
}

preview::Materialize materializer(PreviewCopier copier, std::shared_ptr<MaterializedCopyBox> box) {
    return [copier = std::move(copier), box = std::move(box)](
               const FSPath& path, const preview::RemoteCopyNeed& need) -> std::expected<preview::MaterializedCopy, AnyError> {
        // A whole copy carries no limit: the planner checks the size of whole copies itself.
        const commands::RemoteCopyKind kind = std::holds_alternative<preview::RemoteCopyNeed::Head>(need.value)
                                                  ? commands::RemoteCopyKind::head(
                                                        std::get<preview::RemoteCopyNeed::Head>(need.value).maxBytes)
                                                  : commands::RemoteCopyKind::whole();
        auto copy = copier(path, kind);
        if (!copy) {
            const auto* failure = copy.error().as<commands::RemoteViewError>();
            if (failure == nullptr) return std::unexpected(copy.error());
            using Kind = commands::RemoteViewError::Kind;
            switch (failure->kind) {
                case Kind::notEnoughSpace:
                    return std::unexpected(preview::RemoteCopyFailure::notEnoughSpace(failure->needed, failure->free));
                case Kind::fileIsChanging: return std::unexpected(preview::RemoteCopyFailure::fileIsChanging());
                case Kind::linkUnresolvable: return std::unexpected(preview::RemoteCopyFailure::linkUnresolvable());
                case Kind::notAFile: return std::unexpected(NotAFileError{});
            }
            return std::unexpected(copy.error());
        }
        preview::MaterializedCopy made{copy->url, copy->serverSize};
        box->store(made);
        return made;
    };
}

PreviewOutcome outcome(const std::optional<PreviewRequest>& request, filekitcore::FileSystem& fs,
                       const PreviewCopier& copier, const ArchiveFollows& archiveFollows,
                       const preview::ContentTypes& types) {
    if (!request) return PreviewOutcome::empty();
    const bool isFolder = request->item.kind == FileKind::directory;
    // Archive folders go on to the planner, which counts their entries; files only when the
    // archive book lets the panes follow them.
    if (request->path.isArchive() && !isFolder) {
        if (!archiveFollows) return inArchive(*request);
        const std::int64_t declared = request->item.kind == FileKind::symlink ? 0 : request->item.logicalSize;
        if (!archiveFollows(request->path, declared)) return inArchive(*request);
    }
    std::optional<FSPath> target;
    if (request->path.isLocal()) {
        target = linkTarget(*request);
    } else if (!(copier && !isFolder) && !(request->path.isArchive() && isFolder)) {
        return remote(*request);
    }
    const auto subject = preview::PreviewSubject::make(request->path, request->item, request->isParent, target, types);
    auto box = std::make_shared<MaterializedCopyBox>();
    std::optional<preview::Materialize> materialize;
    if (copier) materialize = materializer(copier, box);
    auto planned = preview::PreviewPlanner::plan(subject, fs, probeBytes, materialize ? &*materialize : nullptr, types);
    PreviewPlan plan = planned ? std::move(*planned)
                               : PreviewPlan::none(NoPreviewReason{NoPreviewReason::Unreadable{planned.error().errnoOrEIO()}});
    const auto copy = box->stored();

    PreviewOutcome result;
    result.plan = std::move(plan);
    if (copy) {
        result.byteCount = copy->serverSize;
        result.remoteSize = copy->serverSize;
        result.readPath = FSPath::local(copy->url);
    } else {
        if (target) {
            const auto stat = fs.stat(subject.readPath());
            if (stat) result.byteCount = stat->logicalSize;
        } else {
            result.byteCount = subject.size;
        }
        result.readPath = subject.readPath();
    }
    result.entryName = request->item.name;
    result.linkTarget = target;
    if (subject.utType) result.typeDescription = types.description(*subject.utType);
    return result;
}

PreviewRequest requestForCopy(const std::string& copyPath, const PreviewRequest& of) {
    std::int64_t size = of.item.logicalSize;
    struct ::stat attributes {};
    if (::stat(copyPath.c_str(), &attributes) == 0) size = static_cast<std::int64_t>(attributes.st_size);
    PreviewRequest request;
    request.path = FSPath::local(copyPath);
    request.isParent = false;
    filekitcore::FileItem& item = request.item;
    item.id = of.item.id;
    item.name = of.item.name;
    item.modified = of.item.modified;
    item.exemptFromDotHiding = of.item.exemptFromDotHiding;
    item.kind = FileKind::file;
    item.logicalSize = size;
    item.physicalSize = size;
    item.mode = S_IFREG | 0444;
    item.nlink = 1;
    item.flags = 0;
    item.isAppleDoubleSidecar = false;
    item.born = std::nullopt;
    return request;
}

PreviewCopier cacheCopier(const commands::WorkspaceStore& workspace) {
    auto cache = workspace.remoteViewCache();
    if (!cache) return {};
    return [cache](const FSPath& path, const commands::RemoteCopyKind& kind) { return cache->copy(path, kind, false); };
}

}  // namespace QuickViewOutcome

}  // namespace zorvik::paneui
