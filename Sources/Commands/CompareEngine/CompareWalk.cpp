// The walk driver and what it does with one folder pair: list both sides, pair the names,
// classify every pair into a row, a subfolder to enter or a content job, and derive each folder's
// own row from what was found below it.

#include "Commands/CompareEngine/CompareWalk.h"

#include "Commands/CompareEngine/ArchiveCompareSupport.h"
#include "Commands/CompareEngine/ComparePairing.h"
#include "Commands/CompareEngine/CompareRules.h"
#include "Commands/CompareEngine/FolderComparer.h"
#include "FileKitCore/Concurrency/WorkerPool.h"
#include "FileKitCore/FileSystem.h"
#include "FileKitCore/Text/EntryNameRules.h"
#include "FileKitCore/Text/UnicodeText.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <vector>

namespace zorvik::commands {

using filekitcore::FileItem;
using filekitcore::FileKind;
using filekitcore::FSEndpoint;
using filekitcore::FSPath;

bool meansLostConnection(const FSEndpoint& endpoint, std::optional<std::int32_t> errnoValue) {
    if (!endpoint.isServer() || !errnoValue) return false;
    switch (*errnoValue) {
        case EPIPE:
        case ENETDOWN:
        case ENETUNREACH:
        case ECONNABORTED:
        case ECONNRESET:
        case ENOTCONN:
        case ETIMEDOUT:
        case EHOSTDOWN:
        case EHOSTUNREACH:
        case EPROTO:
            return true;
        default:
            return false;
    }
}

namespace {

// Whether `path` is `prefix` or lies below it, components compared without regard to case.
bool liesIn(const FSPath& path, const FSPath& prefix) {
    if (!(path.endpoint() == prefix.endpoint()) || path.isAbsolute() != prefix.isAbsolute()) return false;
    const auto& p = path.components();
    const auto& q = prefix.components();
    if (q.size() > p.size()) return false;
    for (std::size_t i = 0; i < q.size(); ++i) {
        if (p[i] != q[i] && filekitcore::unicode::caseFolded(p[i]) != filekitcore::unicode::caseFolded(q[i])) {
            return false;
        }
    }
    return true;
}

std::vector<std::string> appended(std::vector<std::string> relative, const std::string& name) {
    relative.push_back(name);
    return relative;
}

}  // namespace

Walk::Walk(Setup setup) : s_(std::move(setup)) {
    if (s_.left.path.isArchive()) archiveSides_.insert(CompareSide::left);
    if (s_.right.path.isArchive()) archiveSides_.insert(CompareSide::right);
    lastProgress_ = s_.clock->now();
}

Walk::~Walk() = default;

std::expected<void, filekitcore::AnyError> Walk::execute(const CompareEmit& emit) {
    context_ = filekitcore::TaskContext::current();
    visitedLeft_.insert(s_.left.item.id);
    visitedRight_.insert(s_.right.item.id);

    Folder root;
    root.leftPath = s_.left.path;
    root.rightPath = s_.right.path;
    root.leftItem = s_.left.item;
    root.rightItem = s_.right.item;

    // A vector, not recursion: any depth fits.
    std::vector<Frame> stack;
    bool wasCancelled = false;
    std::optional<Frame> rootFrame = open(root, emit);
    if (!rootFrame) {
        wasCancelled = true;
    } else if (rootFrame->failure) {
        return std::unexpected<filekitcore::AnyError>(CompareError::rootUnreadable(rootFrame->failure->side, rootFrame->failure->errnoValue));
    } else {
        stack.push_back(std::move(*rootFrame));
        while (!stalled_ && !lostConnection_ && !stack.empty() && !cancelled()) {
            Frame& top = stack.back();
            if (top.next < top.children.size()) {
                const Folder child = top.children[top.next++];
                std::optional<Frame> frame = open(child, emit);
                if (!frame) {
                    wasCancelled = true;
                    break;
                }
                stack.push_back(std::move(*frame));
                continue;
            }
            const Frame done = std::move(stack.back());
            stack.pop_back();
            if (std::optional<CompareRow> row = folderRow(done, false)) {
                if (!stack.empty()) {
                    if (row->state == CompareState::notCompared(CompareSkipReason::depthLimit)) {
                        stack.back().undescended = true;
                    } else if (row->state != CompareState::same()) {
                        stack.back().differs = true;
                    }
                }
                add(std::move(*row), emit);
            }
        }
        wasCancelled = wasCancelled || cancelled();
    }
    for (auto it = stack.rbegin(); it != stack.rend(); ++it) {
        if (std::optional<CompareRow> row = folderRow(*it, true)) add(std::move(*row), emit);
    }
    flush(emit);
    sendProgress(emit);

    std::optional<CompareEndReason> reason;
    if (wasCancelled) {
        reason = CompareEndReason::cancelled();
    } else if (lostConnection_) {
        reason = CompareEndReason::connectionLost(*lostConnection_);
    } else if (stalled_) {
        reason = CompareEndReason::tooManyStalledListings();
    } else if (dropped_ > 0) {
        reason = CompareEndReason::entriesSkipped();
    }
    emit(CompareEvent{CompareEvent::End{!reason.has_value(), reason}});
    if (wasCancelled) return std::unexpected(filekitcore::CancellationError());
    return {};
}

std::optional<Frame> Walk::open(const Folder& folder, const CompareEmit& emit) {
    Frame frame;
    frame.folder = folder;
    auto [leftOutcome, rightOutcome] =
        FolderComparer::listBoth(folder.leftPath, folder.rightPath, s_.fs, s_.listTimeout, *s_.clock, pending_);
    ++folders_;
    if (pending_->count() > FolderComparer::maxPendingTimeouts) stalled_ = true;

    std::vector<FileItem> entries[2];
    const ListOutcome* outcomes[2] = {&leftOutcome, &rightOutcome};
    const std::optional<FSPath>* paths[2] = {&folder.leftPath, &folder.rightPath};
    for (int i = 0; i < 2; ++i) {
        const auto& value = outcomes[i]->value;
        if (std::holds_alternative<ListOutcome::Cancelled>(value)) return std::nullopt;
        if (const auto* listed = std::get_if<ListOutcome::Listed>(&value)) {
            dropped_ += listed->dropped;
            entries[i] = listed->items;
        } else if (const auto* failed = std::get_if<ListOutcome::Failed>(&value)) {
            const CompareSide side = i == 0 ? CompareSide::left : CompareSide::right;
            if (!frame.failure) frame.failure = Frame::Failure{failed->reason, failed->errnoValue, side};
            if (failed->reason == CompareSkipReason::unreadable && *paths[i] &&
                meansLostConnection((*paths[i])->endpoint(), failed->errnoValue) && !lostConnection_) {
                lostConnection_ = (*paths[i])->endpoint();
            }
        }
    }
    progressIfDue(emit);
    if (frame.failure || stalled_ || lostConnection_) return frame;

    std::unordered_map<filekitcore::FileID, ArchiveCompareFacts> facts;
    if (s_.archive != nullptr) {
        for (int i = 0; i < 2; ++i) {
            if (!*paths[i] || !(*paths[i])->isArchive()) continue;
            for (const FileItem& entry : entries[i]) {
                if (auto f = s_.archive->facts(entry, (*paths[i])->appending(entry.name))) {
                    if (f->hasLocalTime) localTimeIDs_.insert(entry.id);
                    facts.insert_or_assign(entry.id, *f);
                }
            }
        }
    }

    std::vector<PairedNames> pairs = ComparePairing::pair(entries[0], entries[1], s_.left.folds, s_.right.folds);
    if (!facts.empty()) {
        const auto conflicted = [&](const std::optional<FileItem>& e) {
            if (!e) return false;
            auto it = facts.find(e->id);
            return it != facts.end() && it->second.hasNameConflict;
        };
        std::vector<PairedNames> split;
        split.reserve(pairs.size());
        for (PairedNames& p : pairs) {
            if (!p.conflict && (conflicted(p.left) || conflicted(p.right))) {
                if (p.left) split.push_back(PairedNames{p.left, std::nullopt, true});
                if (p.right) split.push_back(PairedNames{std::nullopt, p.right, true});
            } else {
                split.push_back(std::move(p));
            }
        }
        pairs = std::move(split);
    }

    const std::int64_t childDepth = folder.depth + 1;
    const bool childrenInsideBundle = folder.insideBundle || folder.isBundle;
    const bool mayEnter = s_.options.recursive && (!s_.options.maxDepth || childDepth < *s_.options.maxDepth);
    std::unordered_set<CompareRowID> conflictIDs;
    std::vector<ContentJob> jobs;
    for (const PairedNames& p : pairs) {
        if (cancelled()) break;
        classify(frame, p.left, p.right, p.conflict, childrenInsideBundle, mayEnter, facts, conflictIDs, jobs, emit);
    }
    if (!jobs.empty()) checkContents(jobs, frame, emit);
    return frame;
}

void Walk::classify(Frame& frame, const std::optional<FileItem>& left, const std::optional<FileItem>& right,
                    bool conflict, bool childrenInsideBundle, bool mayEnter,
                    const std::unordered_map<filekitcore::FileID, ArchiveCompareFacts>& facts,
                    std::unordered_set<CompareRowID>& conflictIDs, std::vector<ContentJob>& jobs,
                    const CompareEmit& emit) {
    const Folder& folder = frame.folder;
    const FileItem& rep = left ? *left : *right;
    const auto row = [&](CompareState state, bool isFolder, bool isBundleRow, bool contentChecked = false,
                         std::int64_t variant = 0) {
        record(makeRow(appended(folder.relative, rep.name), left, right, state, contentChecked, isFolder, isBundleRow,
                       childrenInsideBundle, variant, false, false),
               frame, emit);
    };

    if ((left && filekitcore::EntryNameRules::isInternalName(left->name)) ||
        (right && filekitcore::EntryNameRules::isInternalName(right->name))) {
        frame.skippedUnlisted = true;
        return;
    }

    std::vector<ArchiveCompareFacts> found;
    for (const auto* e : {&left, &right}) {
        if (!*e) continue;
        if (auto it = facts.find((*e)->id); it != facts.end()) found.push_back(it->second);
    }
    bool unsafe = false, notExtractable = false, unknownSize = false;
    for (const ArchiveCompareFacts& f : found) {
        unsafe = unsafe || f.isUnsafeName;
        notExtractable = notExtractable || f.isNotExtractable;
        unknownSize = unknownSize || f.hasUnknownSize;
    }

    const bool exempt = unsafe || notExtractable || s_.options.includeHidden || childrenInsideBundle;
    if (!exempt && ((left && left->isHidden()) || (right && right->isHidden()))) {
        frame.skippedUnlisted = true;
        return;
    }

    std::optional<FSPath> leftPath, rightPath;
    if (left && folder.leftPath) leftPath = folder.leftPath->appending(left->name);
    if (right && folder.rightPath) rightPath = folder.rightPath->appending(right->name);
    const bool repIsFolder = rep.kind == FileKind::directory;

    if (conflict) {
        std::int64_t variant = 0;
        while (conflictIDs.contains(CompareRowID{appended(folder.relative, rep.name), variant})) ++variant;
        conflictIDs.insert(CompareRowID{appended(folder.relative, rep.name), variant});
        row(CompareState::nameConflict(), repIsFolder, false, false, variant);
        return;
    }
    if (unsafe || notExtractable) {
        row(CompareState::notCompared(unsafe ? CompareSkipReason::unsafeName : CompareSkipReason::notExtractable),
            repIsFolder, false);
        return;
    }
    if (left && right && unknownSize) {
        row(CompareState::notCompared(CompareSkipReason::sizeUnknown), false, false);
        return;
    }

    const bool leftIsFolder = left && left->kind == FileKind::directory;
    const bool rightIsFolder = right && right->kind == FileKind::directory;
    if (leftIsFolder || rightIsFolder) {
        if (left && right && leftIsFolder != rightIsFolder) {
            row(CompareState::kindMismatch(), true, false);
            return;
        }
        const bool bundle = isBundle(rep.name);
        std::optional<CompareSkipReason> reason;
        if (left && leftPath) reason = barrier(*left, s_.left, *leftPath);
        if (!reason && right && rightPath) reason = barrier(*right, s_.right, *rightPath);
        if (reason) {
            row(CompareState::notCompared(*reason), true, bundle);
            return;
        }
        if (!mayEnter) {
            row(left && right ? CompareState::notCompared(CompareSkipReason::depthLimit)
                              : (left ? CompareState::onlyLeft() : CompareState::onlyRight()),
                true, bundle);
            return;
        }
        bool seen = false;
        if (left && !visitedLeft_.insert(left->id).second) seen = true;
        if (right && !visitedRight_.insert(right->id).second) seen = true;
        if (seen) {
            row(CompareState::notCompared(CompareSkipReason::unreadable), true, bundle);
            return;
        }
        frame.children.push_back(Folder{appended(folder.relative, rep.name), leftPath, rightPath, left, right,
                                        folder.depth + 1, bundle, childrenInsideBundle});
        return;
    }

    ++files_;
    if (s_.options.checkContent && left && right && left->kind == FileKind::file && right->kind == FileKind::file &&
        left->logicalSize == right->logicalSize && leftPath && rightPath) {
        if (left->isDataless() || right->isDataless()) {
            row(CompareState::notCompared(CompareSkipReason::dataless), false, false);
        } else if (left->logicalSize > 0) {
            jobs.push_back(ContentJob{appended(folder.relative, rep.name), *left, *right, *leftPath, *rightPath,
                                      childrenInsideBundle});
        } else {
            row(CompareRules::state(left, right, s_.rule, true), false, false, true);
        }
        return;
    }
    if (left && right && leftPath && rightPath && left->kind == right->kind && left->kind != FileKind::file) {
        // A link is its target, a special file its type: alike is the same, whatever the times.
        if (const auto equal = CompareSpecialEntries::equal(*s_.fs, *left, *right, *leftPath, *rightPath)) {
            row(*equal ? CompareState::same() : CompareState::different(), false, false,
                left->kind == FileKind::symlink);
            return;
        }
    }
    row(CompareRules::state(left, right, s_.rule, std::nullopt), false, false);
}

std::optional<CompareRow> Walk::folderRow(const Frame& frame, bool incomplete) const {
    const Folder& folder = frame.folder;
    if (folder.relative.empty()) return std::nullopt;
    CompareState state;
    if (frame.failure) {
        state = CompareState::notCompared(frame.failure->reason);
    } else if (folder.leftItem && folder.rightItem) {
        if (frame.differs) {
            state = CompareState::different();
        } else if (incomplete) {
            state = CompareState::notCompared(CompareSkipReason::noAnswer);
        } else if (frame.undescended) {
            state = CompareState::notCompared(CompareSkipReason::depthLimit);
        } else {
            state = CompareState::same();
        }
    } else if (incomplete) {
        state = CompareState::notCompared(CompareSkipReason::noAnswer);
    } else {
        state = folder.leftItem ? CompareState::onlyLeft() : CompareState::onlyRight();
    }
    return makeRow(folder.relative, folder.leftItem, folder.rightItem, state, false, true, folder.isBundle,
                   folder.insideBundle, 0, true, frame.skippedUnlisted);
}

CompareRow Walk::makeRow(std::vector<std::string> relative, const std::optional<FileItem>& left,
                         const std::optional<FileItem>& right, CompareState state, bool contentChecked, bool isFolder,
                         bool isBundleRow, bool insideBundle, std::int64_t variant, bool wasEntered,
                         bool hasUnlistedEntries) const {
    CompareRow row;
    row.id = CompareRowID{relative, variant};
    row.relativePath = std::move(relative);
    row.left = left;
    row.right = right;
    row.state = state;
    row.contentChecked = contentChecked;
    row.isFolder = isFolder;
    row.isBundle = isBundleRow;
    row.insideBundle = insideBundle;
    row.wasEntered = wasEntered;
    row.hasUnlistedEntries = hasUnlistedEntries;
    row.timeIsLocal = (left && localTimeIDs_.contains(left->id)) || (right && localTimeIDs_.contains(right->id));
    row.direction = CompareRules::defaultDirection(row, s_.rule, s_.options.direction, archiveSides_);
    return row;
}

void Walk::record(CompareRow row, Frame& frame, const CompareEmit& emit) {
    if (row.state == CompareState::notCompared(CompareSkipReason::depthLimit)) {
        frame.undescended = true;
    } else if (row.state != CompareState::same()) {
        frame.differs = true;
    }
    add(std::move(row), emit);
}

std::optional<CompareSkipReason> Walk::barrier(const FileItem& entry, const WalkRoot& root, const FSPath& path) const {
    if (root.device) {
        if (const auto* inode = entry.id.asInode(); inode != nullptr && inode->dev != *root.device) {
            return CompareSkipReason::otherDevice;
        }
    }
    if (root.cloudBarrier) {
        for (const FSPath& cloud : s_.cloudRoots) {
            if (liesIn(path, cloud)) return CompareSkipReason::cloud;
        }
    }
    if (entry.isDataless()) return CompareSkipReason::dataless;
    return std::nullopt;
}

bool Walk::isBundle(const std::string& name) {
    if (auto it = bundleNames_.find(name); it != bundleNames_.end()) return it->second;
    const bool answer = CompareRules::isBundleName(name);
    bundleNames_.emplace(name, answer);
    return answer;
}

void Walk::add(CompareRow row, const CompareEmit& emit) {
    buffer_.push_back(std::move(row));
    if (buffer_.size() >= FolderComparer::batchSize) flush(emit);
}

void Walk::flush(const CompareEmit& emit) {
    if (buffer_.empty()) return;
    CompareEvent event{CompareEvent::Rows{}};
    std::get<CompareEvent::Rows>(event.value).rows.reserve(buffer_.size());
    std::get<CompareEvent::Rows>(event.value).rows.swap(buffer_);
    emit(event);
    buffer_.clear();
    buffer_.reserve(FolderComparer::batchSize);
}

void Walk::progressIfDue(const CompareEmit& emit) {
    const filekitcore::ClockInstant now = s_.clock->now();
    if (now - lastProgress_ < s_.progressInterval) return;
    lastProgress_ = now;
    flush(emit);
    sendProgress(emit);
}

void Walk::sendProgress(const CompareEmit& emit) {
    emit(CompareEvent{CompareEvent::Progress{folders_, files_, tally_->value()}});
}

bool liesInCloudRoot(const FSPath& path, const std::vector<FSPath>& cloudRoots) {
    for (const FSPath& cloud : cloudRoots) {
        if (liesIn(path, cloud)) return true;
    }
    return false;
}

}  // namespace zorvik::commands
