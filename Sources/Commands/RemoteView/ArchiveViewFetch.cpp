#include "Commands/RemoteView/ArchiveViewFetch.h"

#include "ArchiveFS/Index/ArchiveIndex.h"
#include "ArchiveFS/Library/ArchiveFormat.h"
#include "ArchiveFS/Library/ArchiveLimits.h"
#include "ArchiveFS/Registry/ArchiveRegistry.h"
#include "Commands/ArchiveBook.h"
#include "Commands/Archives/ArchivePasswordGate.h"
#include "Commands/CommandServices.h"
#include "Commands/Jobs/JobTitles.h"
#include "Commands/Jobs/RunnerTasks.h"
#include "Commands/RemoteView/RemoteViewCache.h"
#include "Commands/RemoteView/ViewFetchInFlight.h"
#include "Commands/SummaryText.h"
#include "FileOps/Extraction/ArchiveTransferBudget.h"

#include <chrono>
#include <limits>
#include <map>

namespace zorvik::commands::ArchiveViewFetch {

using archivefs::ArchiveEntryKind;
using archivefs::ArchiveEntryMark;
using archivefs::ArchiveIndexEntry;
using filekitcore::ArchiveID;
using filekitcore::FSPath;

bool follows(archivefs::ArchiveFormat format, bool isSolid, std::optional<std::int64_t> declaredSize) {
    if (!declaredSize || *declaredSize >= followLimit) return false;
    if (format == archivefs::ArchiveFormat::tar || format == archivefs::ArchiveFormat::raw) return false;
    return format == archivefs::ArchiveFormat::zip || (format == archivefs::ArchiveFormat::sevenZip && !isSolid);
}

namespace archive_view_blocks {

// A symbolic link whose target is absolute or climbs above the archive's root.
bool leavesArchive(const ArchiveIndexEntry& entry) {
    if (entry.kind != ArchiveEntryKind::symlink || !entry.symlinkTarget) return false;
    const std::string& target = *entry.symlinkTarget;
    if (target.empty() || target.front() == '/') return true;
    std::int64_t depth = entry.path.empty() ? 0 : static_cast<std::int64_t>(entry.path.size()) - 1;
    for (std::size_t start = 0; start <= target.size();) {
        const auto slash = std::min(target.find('/', start), target.size());
        const std::string_view part(target.data() + start, slash - start);
        if (part == "..") {
            if (--depth < 0) return true;
        } else if (!part.empty() && part != ".") {
            ++depth;
        }
        start = slash + 1;
    }
    return false;
}

}  // namespace archive_view_blocks

std::optional<Block> block(const ArchiveIndexEntry& entry) {
    if (entry.has(ArchiveEntryMark::unsafeName)) return Block::unsafeName;
    if (entry.kind == ArchiveEntryKind::device || entry.kind == ArchiveEntryKind::fifo ||
        entry.kind == ArchiveEntryKind::socket)
        return Block::special;
    if (entry.has(ArchiveEntryMark::notExtractable)) return Block::notExtractable;
    // Nothing that points out of the archive is handed to another program.
    if (archive_view_blocks::leavesArchive(entry)) return Block::notExtractable;
    return std::nullopt;
}

std::optional<std::int64_t> unknownSizeEstimate(const ArchiveIndexEntry& entry, const archivefs::ArchiveLimits& limits,
                                                std::optional<archivefs::ArchiveFormat> format,
                                                std::optional<std::int64_t> archiveBytes) {
    return fileops::ArchiveTransferBudget::unknownSizeEstimate(entry, limits, archiveBytes, format);
}

namespace archive_view_fetch {

constexpr auto statusDuration = std::chrono::seconds(6);

std::string entryName(const FSPath& path) {
    if (auto last = path.lastComponent()) return *last;
    return path.isAbsolute() ? "/" : "";
}

void postFailure(RunnerWorkspace& store, const std::string& text) {
    store.post(TransientStatus{text, true, statusDuration});
}

struct Item {
    FSPath path;
    ArchiveIndexEntry entry;
};

// What the indexes say of the asked paths, read on a worker, path by path.
struct Classified {
    std::optional<std::string> unloadable;  // the name of the first path that could not be looked up
    std::vector<Item> views;
    std::optional<std::string> folder;
    std::optional<std::pair<Block, std::string>> blocked;
};

Classified classify(const std::shared_ptr<ArchiveRegistry>& registry, const std::vector<FSPath>& paths) {
    Classified out;
    std::map<std::string, std::shared_ptr<const archivefs::ArchiveIndex>> indexes;
    for (const auto& path : paths) {
        const auto* id = path.endpoint().archiveID();
        if (!id || !registry) {
            out.unloadable = entryName(path);
            return out;
        }
        auto& index = indexes[id->description()];
        if (!index) {
            auto loaded = registry->index(*id);
            if (!loaded || !*loaded) {
                out.unloadable = entryName(path);
                return out;
            }
            index = *loaded;
        }
        const ArchiveIndexEntry* entry = index->entryAt(path.components());
        if (!entry) {
            out.unloadable = entryName(path);
            return out;
        }
        if (entry->kind == ArchiveEntryKind::directory) {
            if (!out.folder) out.folder = entryName(path);
            continue;
        }
        if (auto why = block(*entry)) {
            if (!out.blocked) out.blocked = std::pair(*why, entryName(path));
            continue;
        }
        out.views.push_back(Item{path, *entry});
    }
    return out;
}

// Copies made or failed, read on a worker; stops at the first failure.
struct Made {
    std::vector<std::string> urls;
    std::optional<std::pair<filekitcore::AnyError, std::string>> failure;
};

struct EntryFetch : std::enable_shared_from_this<EntryFetch> {
    RunnerEnvironment env;
    std::shared_ptr<RemoteViewCache> cache;
    std::shared_ptr<ArchiveBook> book;
    bool holding = false;
    ArchivePasswordPurpose purpose = ArchivePasswordPurpose::extract;
    std::vector<FSPath> kept;
    std::unique_ptr<ViewFetchInFlight> inFlight;
    std::function<void(std::optional<Copies>)> done;
    std::vector<ArchiveID> archives;  // distinct, in order of first appearance
    std::vector<Item> views;
    std::vector<std::optional<std::string>> urls;  // per view
    std::vector<std::size_t> toFetch;              // indexes into views

    void answer(std::optional<Copies> copies) {
        inFlight.reset();
        if (auto d = std::exchange(done, nullptr)) d(std::move(copies));
    }
    void fail(const std::string& text) {
        if (auto store = env.store.lock()) postFailure(*store, text);
        answer(std::nullopt);
    }

    void checkServer(std::size_t index) {
        if (index == archives.size()) return classifyAll();
        const ArchiveID id = archives[index];
        book->verifyServerFile(id, runner_detail::whileAlive<std::optional<ArchiveServerCheckError>>(
                                       env, [self = shared_from_this(), index, id](RunnerWorkspace&,
                                                                                   std::optional<ArchiveServerCheckError> verdict) {
                                           if (!verdict) return self->checkServer(index + 1);
                                           const auto origin = self->book->origin(id);
                                           const std::string name = origin ? origin->lastComponent().value_or("") : "";
                                           self->fail(ArchivePasswordGate::serverCheckText(*verdict, name));
                                       }));
    }

    void classifyAll() {
        runner_detail::offMain(
            env, runner_detail::jobContext(), [registry = book->registry(), paths = kept] { return classify(registry, paths); },
            [self = shared_from_this()](RunnerWorkspace& store, Classified found) {
                if (found.unloadable) return self->fail(RemoteViewText::failed(*found.unloadable));
                if (found.views.empty()) {
                    if (found.blocked) return self->fail(ArchiveViewText::blocked(found.blocked->first, found.blocked->second));
                    if (found.folder)
                        store.post(TransientStatus{RemoteViewText::notAFile(*found.folder), false, statusDuration});
                    return self->answer(std::nullopt);
                }
                if (found.blocked) postFailure(store, ArchiveViewText::blocked(found.blocked->first, found.blocked->second));
                self->views = std::move(found.views);
                self->lookUpCopies();
            });
    }

    void lookUpCopies() {
        std::vector<FSPath> paths;
        for (const auto& item : views) paths.push_back(item.path);
        runner_detail::offMain(
            env, runner_detail::jobContext(),
            [cache = cache, paths = std::move(paths), holding = holding] {
                std::vector<std::optional<std::string>> found;
                for (const auto& path : paths) {
                    auto copy = cache->cachedCopy(path, RemoteCopyKind::whole(), holding);
                    found.push_back(copy && *copy ? std::optional((*copy)->url) : std::nullopt);
                }
                return found;
            },
            [self = shared_from_this()](RunnerWorkspace& store, std::vector<std::optional<std::string>> found) {
                self->urls = std::move(found);
                for (std::size_t i = 0; i < self->views.size(); ++i) {
                    if (!self->urls[i]) self->toFetch.push_back(i);
                }
                if (self->toFetch.empty()) return self->answer(self->collected());
                self->confirm(store, [self](bool proceed) {
                    if (!proceed) return self->answer(std::nullopt);
                    self->unlock(0, self->groups());
                });
            });
    }

    void confirm(RunnerWorkspace& store, std::function<void(bool)> answer) {
        auto registry = book->registry();
        std::map<std::string, std::optional<archivefs::ArchiveInfo>> infos;
        for (std::size_t i : toFetch) {
            const auto* id = views[i].path.endpoint().archiveID();
            if (id && registry && !infos.contains(id->description())) infos[id->description()] = registry->info(*id);
        }
        auto backing = registry ? registry->archiveRegistry() : nullptr;
        const archivefs::ArchiveLimits limits = backing ? backing->limits() : archivefs::ArchiveLimits{};
        std::int64_t total = 0;
        for (std::size_t i : toFetch) {
            const auto& entry = views[i].entry;
            std::int64_t bytes = 0;
            if (entry.kind == ArchiveEntryKind::symlink) {
                bytes = 0;
            } else if (entry.declaredSize) {
                bytes = *entry.declaredSize;
            } else {
                std::optional<archivefs::ArchiveInfo> info;
                if (const auto* id = views[i].path.endpoint().archiveID()) info = infos[id->description()];
                bytes = unknownSizeEstimate(entry, limits, info ? std::optional(info->format) : std::nullopt,
                                            info ? std::optional(info->sizeAtOpen) : std::nullopt)
                            .value_or(0);
            }
            if (__builtin_add_overflow(total, bytes, &total)) total = std::numeric_limits<std::int64_t>::max();
        }
        if (total < followLimit) return answer(true);
        const FSPath& first = views[toFetch.front()].path;
        std::string archive;
        if (const auto* id = first.endpoint().archiveID()) {
            if (auto origin = book->origin(*id)) archive = origin->lastComponent().value_or("");
        }
        const std::string size = SummaryText::bytes(total);
        ConfirmRequest request;
        request.title = toFetch.size() == 1 ? ArchiveViewText::confirmTitle(first.lastComponent().value_or(""), size, archive)
                                            : ArchiveViewText::confirmTitleForCount(
                                                  OperationRunner::objectCount(static_cast<std::int64_t>(toFetch.size())),
                                                  size, archive);
        request.destructive = false;
        request.proceedTitle = "Entpacken";
        request.showsCancelKey = false;
        auto presenter = store.services().presenter;
        if (!presenter) return answer(false);
        presenter->confirm(request, std::move(answer));
    }

    // The entries to fetch by archive, archives and entries in order of first appearance.
    std::vector<std::pair<ArchiveID, std::vector<ArchiveIndexEntry>>> groups() const {
        std::vector<std::pair<ArchiveID, std::vector<ArchiveIndexEntry>>> out;
        for (std::size_t i : toFetch) {
            const ArchiveID id = *views[i].path.endpoint().archiveID();
            auto it = std::ranges::find_if(out, [&](const auto& group) { return group.first == id; });
            if (it == out.end()) {
                out.emplace_back(id, std::vector<ArchiveIndexEntry>{});
                it = std::prev(out.end());
            }
            it->second.push_back(views[i].entry);
        }
        return out;
    }

    void unlock(std::size_t index, std::vector<std::pair<ArchiveID, std::vector<ArchiveIndexEntry>>> groups) {
        if (index == groups.size()) return materializeAll();
        const ArchiveID id = groups[index].first;
        auto entries = groups[index].second;
        ArchivePasswordGate::unlock(env, id, std::move(entries), purpose,
                                    [self = shared_from_this(), index, groups = std::move(groups)](bool open) mutable {
                                        if (!open) return self->answer(std::nullopt);
                                        self->unlock(index + 1, std::move(groups));
                                    });
    }

    void materializeAll() {
        std::vector<FSPath> paths;
        for (std::size_t i : toFetch) paths.push_back(views[i].path);
        runner_detail::offMain(
            env, runner_detail::jobContext(),
            [cache = cache, paths = std::move(paths), holding = holding] {
                Made made;
                for (const auto& path : paths) {
                    auto copy = cache->copy(path, RemoteCopyKind::whole(), holding);
                    if (!copy) {
                        made.failure.emplace(copy.error(), entryName(path));
                        break;
                    }
                    made.urls.push_back(copy->url);
                }
                return made;
            },
            [self = shared_from_this()](RunnerWorkspace&, Made made) {
                for (std::size_t i = 0; i < made.urls.size(); ++i) self->urls[self->toFetch[i]] = made.urls[i];
                if (made.failure) {
                    if (made.failure->first.isCancellation()) return self->answer(std::nullopt);
                    return self->fail(RemoteViewText::message(made.failure->first, made.failure->second));
                }
                self->answer(self->collected());
            });
    }

    Copies collected() const {
        Copies copies;
        for (std::size_t i = 0; i < views.size(); ++i) {
            if (urls[i]) copies.emplace_back(views[i].path, *urls[i]);
        }
        return copies;
    }
};

}  // namespace archive_view_fetch

using namespace archive_view_fetch;

void fetchCopies(const RunnerEnvironment& env, std::vector<FSPath> paths, bool holding, ArchivePasswordPurpose purpose,
                 std::function<void(std::optional<Copies>)> done) {
    auto store = env.store.lock();
    if (!store) return;
    auto cache = store->remoteViewCache();
    if (!cache) {
        store->post(TransientStatus{RemoteViewText::unavailable(), false, statusDuration});
        return done(std::nullopt);
    }
    std::vector<FSPath> kept;
    for (auto& path : paths) {
        if (!store->viewFetchesInFlight().contains(path)) kept.push_back(std::move(path));
    }
    if (kept.empty()) return done(std::nullopt);
    auto fetch = std::make_shared<EntryFetch>();
    fetch->env = env;
    fetch->cache = std::move(cache);
    fetch->book = store->services().archives;
    fetch->holding = holding;
    fetch->purpose = purpose;
    fetch->inFlight = std::make_unique<ViewFetchInFlight>(env.store, kept);
    fetch->kept = std::move(kept);
    fetch->done = std::move(done);
    if (!fetch->book) return fetch->fail(RemoteViewText::failed(entryName(fetch->kept.front())));
    for (const auto& path : fetch->kept) {
        const auto* id = path.endpoint().archiveID();
        if (id && std::ranges::find(fetch->archives, *id) == fetch->archives.end()) fetch->archives.push_back(*id);
    }
    fetch->checkServer(0);
}

void openInDefaultApp(const FSPath& entry, const RunnerEnvironment& env, std::function<void()> done) {
    auto finish = [done = std::move(done)] {
        if (done) done();
    };
    fetchCopies(env, {entry}, true, ArchivePasswordPurpose::extract,
                [env, finish](std::optional<Copies> copies) {
                    auto store = env.store.lock();
                    if (!store || !copies || copies->empty()) return finish();
                    const std::string url = copies->front().second;
                    auto opener = store->services().opener;
                    auto cache = store->remoteViewCache();
                    auto opened = [cache, url, finish](bool accepted) {
                        if (!accepted && cache) cache->releaseHold(url);
                        finish();
                    };
                    if (!opener) return opened(false);
                    opener->open(FSPath::local(url), std::move(opened));
                });
}

}  // namespace zorvik::commands::ArchiveViewFetch
