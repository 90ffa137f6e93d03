#include "FileOps/Planning/TreeWalker.h"

#include "FileKitCore/Concurrency/TaskContext.h"
#include "FileKitCore/FileSystem.h"
#include "FileKitCore/HashCombine.h"
#include "FileKitCore/Text/EntryNameRules.h"
#include "FileOps/Planning/PlanningProgress.h"

#include <algorithm>
#include <cerrno>
#include <functional>
#include <numeric>
#include <vector>
#include <unordered_set>

namespace zorvik::fileops {

using namespace filekitcore;

bool isCancellation(const AnyError& error) {
    if (error.isCancellation()) return true;
    const auto* write = error.as<WriteError>();
    return write != nullptr && write->kind == WriteError::Kind::cancelled;
}

std::string WalkError::describe() const {
    switch (kind) {
        case Kind::truncated:
            return "walk: listing ended without its summary";
        case Kind::rootNotFound:
            return "walk: root not readable";
        case Kind::malformedListing:
            return "walk: items after the listing's summary";
    }
    return "walk";
}

namespace {

struct Frame {
    FSPath path;
    std::vector<std::string> relativePath;
    std::vector<FileItem> children;
    std::size_t index = 0;
};

void noteSkipped(WalkResult& result, const FSPath& folder, ListingSummary& summary) {
    if (summary.skippedCount > 0)
        result.skipped.push_back({folder, summary.skippedCount, std::move(summary.skipped)});
}

// The listings of the folders the walk reads next, asked for a few folders ahead: a local listing
// runs on the backend's listing workers while the walk takes in the folder before it. The walk
// still takes the listings one by one in its own order, so what it finds and reports is unchanged.
// The folders still to be listed are kept as the walk will meet them: once a folder is listed, its
// subfolders come before everything expected after it (a stack whose top is the next folder).
class ListingsAhead {
public:
    // How many listings may be open ahead of the walk at once.
    static constexpr std::size_t kAhead = 8;

    explicit ListingsAhead(FileSystem& fs) : fs_(fs) {}

    // The walk lists these folders next, in this order, before the ones expected already.
    void expect(const std::vector<FSPath>& folders) {
        for (auto it = folders.rbegin(); it != folders.rend(); ++it)
            if (it->isLocal()) upcoming_.push_back({*it, std::nullopt});
        fill();
    }

    // The subfolders of a folder just listed.
    void expectChildren(const FSPath& folder, const std::vector<FileItem>& children) {
        if (folder.isLocal())
            for (auto it = children.rbegin(); it != children.rend(); ++it)
                if (it->kind == FileKind::directory) upcoming_.push_back({folder.appending(it->name), std::nullopt});
        fill();
    }

    // The folder's listing: the one asked for ahead when it is the folder expected next.
    Stream<ListingEvent> take(const FSPath& folder) {
        if (upcoming_.empty() || upcoming_.back().path != folder) return fs_.list(folder);
        std::optional<Stream<ListingEvent>> stream = std::move(upcoming_.back().stream);
        upcoming_.pop_back();
        if (!stream) return fs_.list(folder);
        --open_;
        return std::move(*stream);
    }

    // The walk does not list the folder expected next (it met it before): its listing goes.
    void pass(const FSPath& folder) {
        if (upcoming_.empty() || upcoming_.back().path != folder) return;
        if (upcoming_.back().stream) --open_;
        upcoming_.pop_back();
        fill();
    }

private:
    struct Upcoming {
        FSPath path;
        std::optional<Stream<ListingEvent>> stream;  // asked for ahead
    };

    // Asks for the listings of the next few folders, at most kAhead open at once.
    void fill() {
        std::size_t seen = 0;
        for (auto it = upcoming_.rbegin(); it != upcoming_.rend() && seen < kAhead && open_ < kAhead; ++it, ++seen) {
            if (it->stream) continue;
            it->stream = fs_.list(it->path);
            ++open_;
        }
    }

    FileSystem& fs_;
    std::vector<Upcoming> upcoming_;  // the next folder last
    std::size_t open_ = 0;            // listings asked for and not yet taken
};

// Sorts the items by the bytes of their names, equal names in the order given. The sort moves
// indexes; each item is moved once, into its place.
void sortByName(std::vector<FileItem>& items) {
    // std::string compares its chars as unsigned bytes: plain byte order, no locale.
    const auto before = [](const FileItem& a, const FileItem& b) { return a.name < b.name; };
    if (std::is_sorted(items.begin(), items.end(), before)) return;
    std::vector<std::size_t> order(items.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const int compared = items[a].name.compare(items[b].name);
        return compared < 0 || (compared == 0 && a < b);
    });
    std::vector<FileItem> sorted;
    sorted.reserve(items.size());
    for (const std::size_t i : order) sorted.push_back(std::move(items[i]));
    items = std::move(sorted);
}

// `take`: where each item kept goes as it arrives; unset: into the listing's items.
std::expected<TreeWalker::FolderListing, AnyError> consume(const FSPath& folder, Stream<ListingEvent> stream,
                                                           bool sorted = true,
                                                           const std::function<void(FileItem&&)>& take = {}) {
    const TaskContext context = TaskContext::current();
    TreeWalker::FolderListing out;
    std::vector<SkippedEntry> setAside;
    std::int64_t setAsideCount = 0;
    std::optional<ListingSummary> summary;
    for (;;) {
        auto next = stream.next(context.stopToken());
        if (!next) return std::unexpected(next.error());
        if (!next->has_value()) break;
        ListingEvent& event = **next;
        if (auto* items = std::get_if<ListingEvent::Batch>(&event.value)) {
            if (summary) return std::unexpected(WalkError::malformedListing(folder));
            for (FileItem& item : items->items) {
                if (EntryNameRules::isTraversalSafe(item.name)) {
                    if (take)
                        take(std::move(item));
                    else
                        out.items.push_back(std::move(item));
                } else {
                    ++setAsideCount;
                    if (setAside.size() < ListingSummary::maxReportedSkips)
                        setAside.push_back({std::move(item.name), EINVAL});
                }
            }
        } else {
            summary = std::move(std::get<ListingEvent::End>(event.value).summary);
        }
    }
    // A stop request ends the stream early; that is the listing's cancellation, not a fault.
    if (!summary) {
        if (context.stopRequested()) return std::unexpected(CancellationError{});
        return std::unexpected(WalkError::truncated(folder));
    }
    if (setAsideCount > 0) {
        auto& names = summary->skipped;
        for (auto& entry : setAside) {
            if (names.size() >= ListingSummary::maxReportedSkips) break;
            names.push_back(std::move(entry));
        }
        if (names.size() > ListingSummary::maxReportedSkips) names.resize(ListingSummary::maxReportedSkips);
        summary->skippedCount += setAsideCount;
    }
    out.summary = std::move(*summary);
    if (sorted) sortByName(out.items);
    return out;
}

// The errno of a folder listing's failure that the walk may go on past; none for a cancellation
// and for failures of the listing's form.
std::optional<std::int32_t> unreadableCode(const AnyError& error) {
    if (isCancellation(error) || error.is<WalkError>()) return std::nullopt;
    return error.errnoValue();
}

std::expected<WalkResult, AnyError> walkOne(const FSPath& root, FileSystem& fs, std::optional<FileItem> known,
                                            ListingsAhead& ahead, bool pastUnreadableFolders = false) {
    FSResult<FileItem> rootItem = known ? FSResult<FileItem>(std::move(*known)) : fs.stat(root);
    if (!rootItem) {
        if (isCancellation(rootItem.error())) return std::unexpected(CancellationError{});
        return std::unexpected(WalkError::rootNotFound(root));
    }
    WalkResult result;
    const bool isFolder = rootItem->kind == FileKind::directory;
    const FileID rootID = rootItem->id;
    result.entries.push_back({std::move(*rootItem), root, {}, 0});
    PlanningProgress::read(1);
    if (!isFolder) return result;

    std::unordered_set<FileID> visited{rootID};
    auto rootListing = consume(root, ahead.take(root));
    if (!rootListing) {
        if (const auto code = unreadableCode(rootListing.error()); code && pastUnreadableFolders) {
            result.unreadable.push_back({root, *code});
            return result;
        }
        return std::unexpected(rootListing.error());
    }
    noteSkipped(result, root, rootListing->summary);
    PlanningProgress::read(static_cast<std::int64_t>(rootListing->items.size()));
    ahead.expectChildren(root, rootListing->items);
    std::vector<Frame> stack;
    stack.push_back({root, {}, std::move(rootListing->items), 0});

    while (!stack.empty()) {
        Frame& top = stack.back();
        if (top.index >= top.children.size()) {
            stack.pop_back();
            continue;
        }
        FileItem& child = top.children[top.index++];
        FSPath path = top.path.appending(child.name);
        std::vector<std::string> relative;
        relative.reserve(top.relativePath.size() + 1);
        relative = top.relativePath;
        relative.push_back(child.name);
        const auto depth = static_cast<std::int64_t>(relative.size());
        const bool descend = child.kind == FileKind::directory;
        if (!descend) {
            result.entries.push_back({std::move(child), std::move(path), std::move(relative), depth});
            continue;
        }
        result.entries.push_back({child, path, relative, depth});
        if (!visited.insert(child.id).second) {
            ahead.pass(path);
            result.cycles.push_back(std::move(path));
            continue;
        }
        auto folderListing = consume(path, ahead.take(path));  // `top` may dangle after the push below
        if (!folderListing) {
            if (const auto code = unreadableCode(folderListing.error()); code && pastUnreadableFolders) {
                result.unreadable.push_back({std::move(path), *code});
                continue;
            }
            return std::unexpected(folderListing.error());
        }
        noteSkipped(result, path, folderListing->summary);
        PlanningProgress::read(static_cast<std::int64_t>(folderListing->items.size()));
        ahead.expectChildren(path, folderListing->items);
        stack.push_back({std::move(path), std::move(relative), std::move(folderListing->items), 0});
    }
    return result;
}

}  // namespace

std::expected<TreeWalker::FolderListing, AnyError> TreeWalker::listing(const FSPath& folder, FileSystem& fs) {
    return consume(folder, fs.list(folder), false);
}

std::expected<TreeWalker::FolderListing, AnyError> TreeWalker::listing(const FSPath& folder,
                                                                       Stream<ListingEvent> stream) {
    return consume(folder, std::move(stream), false);
}

std::expected<TreeWalker::FolderListing, AnyError> TreeWalker::listing(const FSPath& folder,
                                                                       Stream<ListingEvent> stream,
                                                                       const std::function<void(FileItem&&)>& take) {
    return consume(folder, std::move(stream), false, take);
}

std::expected<WalkResult, AnyError> TreeWalker::walk(const FSPath& root, FileSystem& fs) {
    return walk(root, fs, std::nullopt);
}

std::expected<WalkResult, AnyError> TreeWalker::walk(const FSPath& root, FileSystem& fs,
                                                     std::optional<FileItem> known) {
    ListingsAhead ahead(fs);
    return walkOne(root, fs, std::move(known), ahead);
}

std::expected<void, AnyError> TreeWalker::walkEach(const std::vector<FSPath>& roots, FileSystem& fs,
                                                   std::vector<std::optional<FileItem>> known,
                                                   const std::function<void(std::size_t, WalkResult)>& walked,
                                                   bool pastUnreadableFolders) {
    known.resize(roots.size());
    ListingsAhead ahead(fs);
    // The roots known to be folders are listed ahead too: a selection of many folders.
    std::vector<FSPath> folders;
    for (std::size_t i = 0; i < roots.size(); ++i)
        if (known[i] && known[i]->kind == FileKind::directory) folders.push_back(roots[i]);
    ahead.expect(folders);
    for (std::size_t i = 0; i < roots.size(); ++i) {
        auto result = walkOne(roots[i], fs, std::move(known[i]), ahead, pastUnreadableFolders);
        if (!result) return std::unexpected(std::move(result.error()));
        walked(i, std::move(*result));
    }
    return {};
}

}  // namespace zorvik::fileops
std::size_t std::hash<zorvik::fileops::WalkedEntry>::operator()(const zorvik::fileops::WalkedEntry& e) const noexcept {
    using zorvik::filekitcore::hashField;
    std::size_t h = 0;
    hashField(h, e.item);
    hashField(h, e.path);
    for (const auto& name : e.relativePath) hashField(h, name);
    hashField(h, e.depth);
    return h;
}
