#include "Commands/Archives/WindowArchiveBook.h"

#include "ArchiveFS/Index/ArchiveIndex.h"
#include "ArchiveFS/Registry/ArchiveRegistry.h"
#include "Commands/Pane/PaneStore.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileKitCore/Concurrency/WorkerPool.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <mutex>
#include <sys/stat.h>

namespace zorvik::commands {

using filekitcore::ArchiveID;
using filekitcore::FSPath;

namespace {

template <class V>
const V* findIn(const std::vector<std::pair<ArchiveID, V>>& list, const ArchiveID& id) {
    for (const auto& [key, value] : list) {
        if (key == id) return &value;
    }
    return nullptr;
}

template <class V>
void eraseFrom(std::vector<std::pair<ArchiveID, V>>& list, const ArchiveID& id) {
    std::erase_if(list, [&](const auto& pair) { return pair.first == id; });
}

template <class V>
void putInto(std::vector<std::pair<ArchiveID, V>>& list, const ArchiveID& id, V value) {
    for (auto& [key, old] : list) {
        if (key == id) {
            old = std::move(value);
            return;
        }
    }
    list.emplace_back(id, std::move(value));
}

std::optional<double> fractionOf(std::int64_t consumed, const std::optional<std::int64_t>& total) {
    if (!total || *total <= 0) return std::nullopt;
    return std::min(1.0, static_cast<double>(consumed) / static_cast<double>(*total));
}

}  // namespace

// Releases in the registry, one at a time and in call order, on a worker. It outlives the book so
// that releases already issued still reach the registry.
struct WindowArchiveBook::ReleaseChain {
    std::mutex mutex;
    std::deque<ArchiveID> pending;
    bool running = false;
};

std::string WindowArchiveBook::FileStamp::token() const {
    return fmt::format("{}-{}.{}-{}-{}.{}", size, seconds, nanoseconds, inode, changeSeconds, changeNanoseconds);
}

std::optional<WindowArchiveBook::FileStamp> WindowArchiveBook::stamp(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileStamp{st.st_size,          st.st_mtim.tv_sec,  st.st_mtim.tv_nsec, static_cast<std::uint64_t>(st.st_ino),
                     st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
}

std::shared_ptr<WindowArchiveBook> WindowArchiveBook::make(std::shared_ptr<ArchiveRegistry> registry,
                                                           filekitcore::MainQueue& queue,
                                                           filekitcore::WorkerPool& workers) {
    std::shared_ptr<WindowArchiveBook> book(new WindowArchiveBook(std::move(registry), queue, workers));
    book->start();
    return book;
}

WindowArchiveBook::WindowArchiveBook(std::shared_ptr<ArchiveRegistry> registry, filekitcore::MainQueue& queue,
                                     filekitcore::WorkerPool& workers)
    : registry_(std::move(registry)), queue_(queue), workers_(workers), releases_(std::make_shared<ReleaseChain>()) {}

void WindowArchiveBook::start() {
    // The observer only posts: the main queue keeps the order and drops nothing.
    registry_->setObserver([weak = weak_from_this(), &queue = queue_](const ArchiveID& id,
                                                                      const archivefs::ArchiveRunEvent& event) {
        queue.post([weak, id, event] {
            if (auto book = weak.lock()) book->apply(event, id);
        });
    });
}

WindowArchiveBook::~WindowArchiveBook() {
    registry_->setObserver({});
    for (auto& [id, check] : serverChecks_) *check.cancelled = true;
}

// MARK: Statuses

std::optional<ArchiveStatus> WindowArchiveBook::status(const ArchiveID& id) const {
    auto it = statuses_.find(id);
    return it == statuses_.end() ? std::nullopt : std::optional(it->second);
}

void WindowArchiveBook::setStatuses(StatusMap statuses) {
    if (statuses == statuses_) return;
    statuses_ = std::move(statuses);
    changes_.notify();
}

filekitcore::Subscription WindowArchiveBook::observe(std::function<void()> handler) {
    return changes_.subscribe(std::move(handler));
}

void WindowArchiveBook::setStatus(const ArchiveID& id, std::optional<ArchiveStatus> status) {
    if (status) {
        statuses_.insert_or_assign(id, *status);
    } else {
        statuses_.erase(id);
    }
    changes_.notify();
}

void WindowArchiveBook::markChanged(const ArchiveID& id) { setStatus(id, ArchiveStatus::changed()); }

void WindowArchiveBook::apply(const archivefs::ArchiveRunEvent& event, const ArchiveID& id) {
    using E = archivefs::ArchiveRunEvent;
    const auto current = status(id);
    const bool indexing = current && current->kind == ArchiveStatus::Kind::indexing;
    if (event.is<E::Started>()) {
        cancelledIDs_.erase(id);
        partialIDs_.erase(id);
        setStatus(id, ArchiveStatus::indexing(std::nullopt, 0));
    } else if (auto* progress = std::get_if<E::Progress>(&event.value)) {
        if (cancelledIDs_.contains(id)) return;
        partialIDs_.insert(id);
        setStatus(id, ArchiveStatus::indexing(fractionOf(progress->bytesConsumed, progress->totalBytes),
                                              progress->entries));
    } else if (auto* aborted = std::get_if<E::Aborted>(&event.value)) {
        partialIDs_.erase(id);
        const bool changed = aborted->error.kind == archivefs::ArchiveError::Kind::fileChanged;
        setStatus(id, changed ? std::optional(ArchiveStatus::changed()) : std::nullopt);
    } else if (auto* reading = std::get_if<E::Reading>(&event.value)) {
        if (indexing) return;
        setStatus(id, ArchiveStatus::reading(fractionOf(reading->bytesConsumed, reading->totalBytes)));
    } else if (event.is<E::Finished>()) {
        if (indexing) setStatus(id, std::nullopt);
        if (partialIDs_.erase(id) > 0) refreshPanes(id);
    } else if (event.is<E::Cancelled>()) {
        cancelledIDs_.insert(id);
        partialIDs_.erase(id);
        if (indexing) setStatus(id, std::nullopt);
    } else if (event.is<E::ReadingDone>()) {
        if (current && current->kind == ArchiveStatus::Kind::reading) setStatus(id, std::nullopt);
    }
}

void WindowArchiveBook::refreshPanes(const ArchiveID& id) {
    const auto stores = stores_;  // a refresh may attach nothing, but stay safe against it
    for (const auto& weak : stores) {
        auto store = weak.lock();
        if (!store) continue;
        const FSLocation& location = store->stack().active().pane.location;
        const auto* archive = location.path.endpoint().archiveID();
        if (archive && *archive == id && !location.isVirtual()) store->refresh();
    }
}

// MARK: Origins

std::optional<FSPath> WindowArchiveBook::origin(const ArchiveID& id) const {
    auto* found = findIn(origins_, id);
    return found ? std::optional(*found) : std::nullopt;
}

std::optional<ArchiveID> WindowArchiveBook::parent(const ArchiveID& id) const {
    auto* found = findIn(parents_, id);
    return found ? std::optional(*found) : std::nullopt;
}

void WindowArchiveBook::noteOrigin(const ArchiveID& id, const FSPath& file, const std::optional<ArchiveID>& parent) {
    putInto(origins_, id, file);
    std::optional<FileStamp> stamped;
    if (file.isLocal()) stamped = stamp(file.posix());
    if (stamped) {
        stamps_.insert_or_assign(id, *stamped);
    } else {
        stamps_.erase(id);
    }
    if (parent) {
        putInto(parents_, id, *parent);
    } else {
        eraseFrom(parents_, id);
    }
}

ArchiveID WindowArchiveBook::outermost(const ArchiveID& id) const {
    ArchiveID current = id;
    for (int step = 0; step < maxChainLinks; ++step) {
        auto up = parent(current);
        if (!up) break;
        current = *up;
    }
    return current;
}

std::vector<ArchiveID> WindowArchiveBook::chain(const ArchiveID& id) const {
    std::vector<ArchiveID> out{id};
    while (out.size() < static_cast<std::size_t>(maxChainLinks)) {
        auto up = parent(out.back());
        if (!up) break;
        out.push_back(*up);
    }
    return out;
}

std::vector<ArchiveID> WindowArchiveBook::descendants(const ArchiveID& id) const {
    std::vector<ArchiveID> out;
    for (const auto& [child, parentID] : parents_) {
        if (child == id) continue;
        auto links = chain(child);
        if (std::find(links.begin(), links.end(), id) != links.end()) out.push_back(child);
    }
    return out;
}

// MARK: Lifetime

void WindowArchiveBook::attach(std::weak_ptr<PaneStore> pane) {
    std::erase_if(stores_, [](const auto& weak) { return weak.expired(); });
    stores_.push_back(std::move(pane));
}

void WindowArchiveBook::sweep() {
    std::erase_if(stores_, [](const auto& weak) { return weak.expired(); });
    std::unordered_set<ArchiveID> keep = opening_;
    for (const auto& weak : stores_) {
        if (auto store = weak.lock()) keep.merge(store->referencedArchives());
    }
    std::unordered_set<ArchiveID> withChains;
    for (const auto& id : keep) {
        for (const auto& link : chain(id)) withChains.insert(link);
    }
    std::vector<ArchiveID> candidates;
    for (const auto& [id, path] : origins_) candidates.push_back(id);
    for (const auto& id : candidates) {
        if (withChains.contains(id) || !findIn(origins_, id)) continue;
        drop(id);
    }
}

void WindowArchiveBook::drop(const ArchiveID& id) {
    for (const auto& child : descendants(id)) {
        auto up = parent(child);
        if (up && *up == id) drop(child);
    }
    eraseFrom(parents_, id);
    outerStamps_.erase(id);
    if (!detached_.contains(id) && onArchiveDropped) onArchiveDropped(id);
    detached_.erase(id);
    cancelServerCheck(id);
    eraseFrom(origins_, id);
    stamps_.erase(id);
    setStatus(id, std::nullopt);
    cancelledIDs_.erase(id);
    partialIDs_.erase(id);
    releaseInRegistry(id);
}

std::vector<ArchiveID> WindowArchiveBook::detachArchives(const filekitcore::FSEndpoint& endpoint) {
    std::vector<ArchiveID> result;
    for (const auto& [id, path] : origins_) {
        if (path.endpoint() == endpoint && !detached_.contains(id)) result.push_back(id);
    }
    const std::vector<ArchiveID> roots = result;
    for (const auto& root : roots) {
        const std::vector<ArchiveID> before = result;
        for (const auto& child : descendants(root)) {
            if (detached_.contains(child) || std::find(before.begin(), before.end(), child) != before.end()) continue;
            result.push_back(child);
        }
    }
    for (const auto& id : result) {
        detached_.insert(id);
        if (onArchiveDropped) onArchiveDropped(id);
        setStatus(id, std::nullopt);
        cancelServerCheck(id);
        cancelledIDs_.erase(id);
        partialIDs_.erase(id);
        releaseInRegistry(id);
    }
    return result;
}

void WindowArchiveBook::releaseInRegistry(const ArchiveID& id) {
    {
        std::lock_guard lock(releases_->mutex);
        releases_->pending.push_back(id);
        if (releases_->running) return;
        releases_->running = true;
    }
    workers_.submit(filekitcore::TaskContext::makeRoot(), [chain = releases_, registry = registry_] {
        for (;;) {
            ArchiveID next;
            {
                std::lock_guard lock(chain->mutex);
                if (chain->pending.empty()) {
                    chain->running = false;
                    return;
                }
                next = chain->pending.front();
                chain->pending.pop_front();
            }
            registry->release(next);
        }
    });
}

// MARK: Following the cursor

void WindowArchiveBook::followsInPanes(const FSPath& path, std::optional<std::int64_t> declaredSize,
                                       std::function<void(bool)> answer) {
    const auto* id = path.endpoint().archiveID();
    if (!id) return answer(false);
    workers_.submit([registry = registry_, archive = *id, components = path.components(), declaredSize,
                     &queue = queue_, answer = std::move(answer)]() mutable {
        auto decide = [&]() -> bool {
            auto info = registry->info(archive);
            if (!info) return false;
            if (!declaredSize || *declaredSize >= followSizeLimit) return false;
            if (info->format == archivefs::ArchiveFormat::tar || info->format == archivefs::ArchiveFormat::raw)
                return false;
            if (info->format == archivefs::ArchiveFormat::sevenZip && info->isSolid) return false;
            if (!registry->hasIndex(archive)) return true;
            auto index = registry->index(archive);
            if (!index) return true;
            const archivefs::ArchiveIndexEntry* entry = (*index)->entryAt(components);
            if (!entry) return true;
            if (entry->kind == archivefs::ArchiveEntryKind::hardlink) {
                if (auto* content = (*index)->linkContent(*entry)) entry = content;
            }
            if (!entry->isEncrypted) return true;
            if (!entry->streamPosition) return false;
            return registry->hasVerifiedPassphrase(archive, *entry->streamPosition);
        };
        const bool follows = decide();
        queue.post([follows, answer = std::move(answer)] { answer(follows); });
    });
}

std::optional<archivefs::ArchiveItemNote> WindowArchiveBook::note(const filekitcore::FileID& item,
                                                                   const ArchiveID& id) {
    return registry_->note(item, id);
}

// MARK: Files behind archives

bool WindowArchiveBook::isCurrent(const ArchiveID& id) {
    auto originPath = origin(id);
    if (!originPath) return false;
    if (detached_.contains(id)) return false;
    if (auto up = parent(id)) return isCurrent(*up);
    if (!originPath->isLocal()) return true;
    auto recorded = stamps_.find(id);
    if (recorded == stamps_.end()) return false;
    auto now = stamp(originPath->posix());
    return now && *now == recorded->second;
}

void WindowArchiveBook::outerFileStamp(const ArchiveID& id, std::function<void(OuterStampReading)> answer) {
    auto fallbackName = origin(outermost(id)).and_then([](const FSPath& p) { return p.lastComponent(); });
    workers_.submit([registry = registry_, id, fallbackName, weak = weak_from_this(), &queue = queue_,
                     answer = std::move(answer)]() mutable {
        // The registry's parent links up to the archive without parent; none when one is missing.
        std::optional<archivefs::ArchiveInfo> outer = registry->info(id);
        for (int step = 0; outer && outer->parent && step < maxChainLinks; ++step) outer = registry->info(*outer->parent);
        if (outer && outer->parent) outer.reset();
        queue.post([outer = std::move(outer), fallbackName, weak, answer = std::move(answer)] {
            auto book = weak.lock();
            if (!outer || !book) {
                return answer(OuterStampReading{OuterStampReading::Kind::unreadable, std::nullopt,
                                                fallbackName.value_or(std::string())});
            }
            if (!outer->origin.isLocal()) return answer(OuterStampReading{});
            const std::string path = outer->localFile.string();
            const std::string name = outer->origin.lastComponent().value_or(path);
            auto stamped = book->readFileStamp(path);
            if (!stamped) return answer(OuterStampReading{OuterStampReading::Kind::unreadable, std::nullopt, name});
            answer(OuterStampReading{OuterStampReading::Kind::read, OuterFileStamp{path, name, *stamped}, {}});
        });
    });
}

void WindowArchiveBook::noteOuterStamp(const OuterFileStamp& stamp, const ArchiveID& id, bool replacing) {
    if (!replacing && outerStamps_.contains(id)) return;
    outerStamps_.insert_or_assign(id, stamp);
}

std::optional<std::string> WindowArchiveBook::changedOuterFile(const ArchiveID& id) const {
    for (const auto& link : chain(id)) {
        auto it = outerStamps_.find(link);
        if (it == outerStamps_.end()) continue;
        auto now = stamp(it->second.path);
        if (!now || *now != it->second.stamp) return it->second.name;
    }
    return std::nullopt;
}

bool WindowArchiveBook::isServerOrigin(const ArchiveID& outer) const {
    auto originPath = origin(outer);
    return originPath && originPath->isServer();
}

void WindowArchiveBook::verifyServerFile(const ArchiveID& id,
                                         std::function<void(std::optional<ArchiveServerCheckError>)> answer) {
    if (auto name = changedOuterFile(id)) {
        for (const auto& link : chain(id)) {
            if (outerStamps_.contains(link) && origin(link)) setStatus(link, ArchiveStatus::changed());
        }
        return answer(ArchiveServerCheckError::outerChanged(*name));
    }
    const ArchiveID outer = outermost(id);
    if (!origin(outer) || !isServerOrigin(outer)) return answer(std::nullopt);
    if (detached_.contains(id) || detached_.contains(outer) || !stage_)
        return answer(ArchiveServerCheckError::unreachable(ENOTCONN));
    stage_->verify(outer, [weak = weak_from_this(), id, outer,
                           answer = std::move(answer)](std::optional<ArchiveServerCheckError> result) {
        auto book = weak.lock();
        if (book && result && result->kind == ArchiveServerCheckError::Kind::changed) {
            for (const auto& archive : {id, outer}) {
                if (book->origin(archive) && !book->detached_.contains(archive))
                    book->setStatus(archive, ArchiveStatus::serverChanged());
            }
        }
        answer(std::move(result));
    });
}

void WindowArchiveBook::listingStarted(const ArchiveID& id) {
    auto current = status(id);
    if (current && current->kind == ArchiveStatus::Kind::changed) setStatus(id, std::nullopt);
    if (changedOuterFile(id)) setStatus(id, ArchiveStatus::changed());
    checkServerFile(id);
}

void WindowArchiveBook::cancelServerCheck(const ArchiveID& id) {
    auto it = serverChecks_.find(id);
    if (it == serverChecks_.end()) return;
    *it->second.cancelled = true;
    serverChecks_.erase(it);
}

void WindowArchiveBook::checkServerFile(const ArchiveID& id) {
    const ArchiveID outer = outermost(id);
    if (!isServerOrigin(outer) || detached_.contains(id) || detached_.contains(outer) || !stage_) return;
    cancelServerCheck(id);
    auto cancelled = std::make_shared<bool>(false);
    serverChecks_[id] = ServerCheck{cancelled};
    stage_->isStale(outer, [weak = weak_from_this(), id, cancelled](bool stale) {
        auto book = weak.lock();
        if (!book || *cancelled || !book->origin(id) || book->detached_.contains(id)) return;
        auto current = book->status(id);
        if (!current) {
            if (stale) book->setStatus(id, ArchiveStatus::serverChanged());
        } else if (current->kind == ArchiveStatus::Kind::serverChanged && !stale) {
            book->setStatus(id, std::nullopt);
        }
    });
}

}  // namespace zorvik::commands
