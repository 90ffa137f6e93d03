#include "Commands/Archives/WindowArchiveStage.h"

#include "ArchiveFS/Library/ArchiveLimits.h"
#include "ArchiveFS/Registry/ArchiveRegistry.h"
#include "Commands/Archives/ArchiveNameText.h"
#include "Commands/Localization.h"
#include "Commands/RemoteView/RemoteViewCache.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileKitCore/Concurrency/TaskContext.h"
#include "FileKitCore/Concurrency/WorkerPool.h"

#include <cerrno>
#include <cmath>
#include <deque>

namespace zorvik::commands {

using filekitcore::AnyError;
using filekitcore::CancellationError;
using filekitcore::FileItem;
using filekitcore::FileKind;
using filekitcore::FSResult;
using filekitcore::PosixError;
using filekitcore::SFTPConnectionID;
using filekitcore::Uuid;

std::string ArchiveStageError::describe() const {
    switch (kind) {
    case Kind::tooLarge: return "server archive beyond the stage cap";
    case Kind::innerTooLarge: return "inner archive beyond the stage cap";
    case Kind::unavailable: return "no view-copy cache";
    case Kind::beyondEstimate: return "inner archive beyond its bound";
    case Kind::inUse: return "stage copy in use";
    }
    return "stage error";
}

struct WindowArchiveStage::ReleaseChain {
    std::deque<std::pair<std::shared_ptr<RemoteViewCache>, Uuid>> waiting;
    bool running = false;
};

// One staging on its way: what the steps after each wait need.
struct WindowArchiveStage::Run {
    FSPath file;
    std::optional<Key> key;  // a server file
    std::optional<std::string> source;
    std::shared_ptr<RemoteViewCache> cache;
    Uuid owner = Uuid::random();
    std::int64_t size = 0;
    std::int64_t cap = 0;
    Progress progress;
    std::stop_token stop;
    filekitcore::ClockInstant start{};
    std::function<void(FSResult<RemoteCopy>)> filled;
};

namespace window_stage {

std::string stageName(const filekitcore::FSPath& path) { return path.lastComponent().value_or(path.posix()); }

bool meansGone(std::optional<std::int32_t> e) { return e && (*e == ENOENT || *e == ENOTDIR); }

}  // namespace window_stage

using namespace window_stage;

WindowArchiveStage::WindowArchiveStage(std::shared_ptr<filekitcore::FileSystem> fileSystem,
                                       std::shared_ptr<ArchiveRegistry> registry, CacheProvider cache,
                                       filekitcore::MainQueue& queue, filekitcore::WorkerPool& workers,
                                       filekitcore::Clock& clock)
    : fileSystem_(std::move(fileSystem)),
      registry_(std::move(registry)),
      cache_(std::move(cache)),
      queue_(queue),
      workers_(workers),
      clock_(clock),
      releases_(std::make_shared<ReleaseChain>()) {}

std::shared_ptr<WindowArchiveStage> WindowArchiveStage::make(std::shared_ptr<filekitcore::FileSystem> fileSystem,
                                                             std::shared_ptr<ArchiveRegistry> registry,
                                                             CacheProvider cache, filekitcore::MainQueue& queue,
                                                             filekitcore::WorkerPool& workers,
                                                             filekitcore::Clock& clock) {
    return std::shared_ptr<WindowArchiveStage>(
        new WindowArchiveStage(std::move(fileSystem), std::move(registry), std::move(cache), queue, workers, clock));
}

archivefs::ArchiveLimits WindowArchiveStage::limits() const {
    if (registry_) {
        if (auto inner = registry_->archiveRegistry()) return inner->limits();
    }
    return archivefs::ArchiveLimits::current();
}

template <class R>
void WindowArchiveStage::offMain(std::function<R()> work, std::function<void(WindowArchiveStage&, R)> then) {
    workers_.submit([work = std::move(work), then = std::move(then), &queue = queue_,
                     weak = weak_from_this()]() mutable {
        auto result = std::make_shared<R>(work());
        queue.post([weak, then = std::move(then), result] {
            if (auto self = weak.lock()) then(*self, std::move(*result));
        });
    });
}

// MARK: Reading the server file

FSResult<FileItem> WindowArchiveStage::resolvedFile(const FSPath& path, filekitcore::FileSystem& fileSystem) {
    auto item = fileSystem.stat(path);
    if (!item) return item;
    if (item->kind == FileKind::symlink) {
        auto target = fileSystem.resolvedPath(path);
        if (!target) return std::unexpected(target.error());
        if (!(target->endpoint() == path.endpoint())) return std::unexpected(RemoteViewError::linkUnresolvable());
        auto resolved = fileSystem.stat(*target);
        if (!resolved) return resolved;
        if (resolved->kind != FileKind::file) return std::unexpected(RemoteViewError::notAFile());
        return resolved;
    }
    if (item->kind != FileKind::file) return std::unexpected(RemoteViewError::notAFile());
    return item;
}

std::optional<ArchiveServerCheckError> WindowArchiveStage::judge(const AnyError& error) {
    if (error.is<RemoteViewError>() && error.as<RemoteViewError>()->kind == RemoteViewError::Kind::notAFile)
        return ArchiveServerCheckError::changed();
    if (meansGone(error.errnoValue())) return ArchiveServerCheckError::changed();
    return ArchiveServerCheckError::unreachable(error.errnoValue());
}

// MARK: Staging

void WindowArchiveStage::load(const FSPath& file, const SFTPConnectionID& connection, Question confirm,
                              Progress progress, std::stop_token stop,
                              std::function<void(FSResult<std::string>)> done) {
    const auto* endpoint = file.endpoint().sftpID();
    if (!endpoint || !(*endpoint == connection)) return done(std::unexpected(PosixError(EINVAL)));
    auto cache = cache_ ? cache_() : nullptr;
    if (!cache) return done(std::unexpected(ArchiveStageError::unavailable()));
    auto run = std::make_shared<Run>();
    run->file = file;
    run->cache = cache;
    run->cap = limits().intermediateCapBytes;
    run->stop = std::move(stop);
    const std::int64_t threshold = limits().confirmThresholdBytes;

    struct Claimed {
        FSResult<FileItem> item;
        bool claimed = false;
        FSResult<std::optional<RemoteCopy>> copy = std::optional<RemoteCopy>();
        FSResult<void> space = {};
    };
    offMain<Claimed>(
        [fs = fileSystem_, run] {
            Claimed c{resolvedFile(run->file, *fs)};
            if (!c.item) return c;
            if (c.item->logicalSize > run->cap) return c;
            c.claimed = true;
            c.copy = run->cache->claimStage(run->file, run->owner, std::nullopt);
            if (c.copy && !*c.copy) c.space = run->cache->checkStageSpace(c.item->logicalSize);
            return c;
        },
        [run, connection, confirm = std::move(confirm), progress = std::move(progress), threshold,
         done = std::move(done)](WindowArchiveStage& self, Claimed c) mutable {
            if (!c.item) return done(std::unexpected(c.item.error()));
            const std::int64_t size = c.item->logicalSize;
            if (!c.claimed) return done(std::unexpected(ArchiveStageError::tooLarge(size, run->cap)));
            run->size = size;
            run->key = Key{connection, run->file, size, c.item->modified};
            auto fail = [&self, run](std::function<void(FSResult<std::string>)> done, AnyError error) {
                self.releaseOwner(run->cache, run->owner,
                                  [done = std::move(done), error = std::move(error)] { done(std::unexpected(error)); });
            };
            if (!c.copy) return fail(std::move(done), c.copy.error());
            if (*c.copy) {
                self.pending_[(*c.copy)->url].push_back(Holder{run->owner, run->key, (*c.copy)->url});
                return done((*c.copy)->url);
            }
            if (!c.space) return fail(std::move(done), c.space.error());
            if (progress) run->progress = [progress, size](std::int64_t written, std::int64_t) { progress(written, size); };
            // The run holds this completion: it reaches the run only weakly.
            run->filled = [weak = self.weak_from_this(), weakRun = std::weak_ptr<Run>(run),
                           done](FSResult<RemoteCopy> copy) mutable {
                auto stage = weak.lock();
                auto run = weakRun.lock();
                if (!stage || !run) return;
                if (!copy) {
                    return stage->releaseOwner(run->cache, run->owner, [done, error = copy.error()] {
                        done(std::unexpected(error));
                    });
                }
                stage->note(run->size, stage->clock_.now() - run->start, run->key->connection);
                stage->pending_[copy->url].push_back(Holder{run->owner, run->key, copy->url});
                done(copy->url);
            };
            auto go = [weak = self.weak_from_this(), run, fail, done](bool proceed) mutable {
                auto stage = weak.lock();
                if (!stage) return;
                if (!proceed || run->stop.stop_requested()) return fail(std::move(done), CancellationError());
                stage->fill(run);
            };
            Question question = confirm ? confirm : self.ask;
            if (size < threshold || !question) return go(true);
            auto known = self.rates_.find(connection);
            const double rate = known != self.rates_.end() ? known->second : assumedRate;
            question(ArchiveStageQuestion{stageName(run->file), size, connection, static_cast<double>(size) / rate},
                     std::move(go));
        });
}

void WindowArchiveStage::loadInner(const FSPath& entry, const std::optional<std::string>& outerToken,
                                   Progress progress, std::stop_token stop,
                                   std::function<void(FSResult<InnerCopy>)> done) {
    if (!entry.isArchive()) return done(std::unexpected(PosixError(EINVAL)));
    auto cache = cache_ ? cache_() : nullptr;
    if (!cache) return done(std::unexpected(ArchiveStageError::unavailable()));
    auto run = std::make_shared<Run>();
    run->file = entry;
    run->cache = cache;
    run->cap = limits().intermediateCapBytes;
    run->source = outerToken;
    run->stop = std::move(stop);

    struct Claimed {
        FSResult<FileItem> item;
        bool claimed = false;
        FSResult<std::optional<RemoteCopy>> copy = std::optional<RemoteCopy>();
    };
    auto current = [token = outerToken](const RemoteCopy& copy) {
        return token && copy.source && *token == *copy.source;
    };
    offMain<Claimed>(
        [fs = fileSystem_, run] {
            Claimed c{fs->stat(run->file)};
            if (!c.item || c.item->logicalSize > run->cap) return c;
            c.claimed = true;
            c.copy = run->cache->claimStage(run->file, run->owner, run->source);
            return c;
        },
        [run, progress = std::move(progress), current, done = std::move(done)](WindowArchiveStage& self,
                                                                               Claimed c) mutable {
            if (!c.item) return done(std::unexpected(c.item.error()));
            const std::int64_t size = c.item->logicalSize;
            if (!c.claimed) return done(std::unexpected(ArchiveStageError::innerTooLarge(size, run->cap)));
            run->size = size;
            auto fail = [&self, run, done](AnyError error) {
                self.releaseOwner(run->cache, run->owner, [done, error = std::move(error)] { done(std::unexpected(error)); });
            };
            if (!c.copy) return fail(c.copy.error());
            if (*c.copy) {
                self.pending_[(*c.copy)->url].push_back(Holder{run->owner, std::nullopt, (*c.copy)->url});
                return done(InnerCopy{(*c.copy)->url, current(**c.copy)});
            }
            if (run->stop.stop_requested()) return fail(CancellationError());
            if (progress) run->progress = [progress, size](std::int64_t written, std::int64_t) { progress(written, size); };
            // The run holds this completion: it reaches the run only weakly.
            run->filled = [weak = self.weak_from_this(), weakRun = std::weak_ptr<Run>(run), current,
                           done](FSResult<RemoteCopy> copy) mutable {
                auto stage = weak.lock();
                auto run = weakRun.lock();
                if (!stage || !run) return;
                if (!copy) {
                    const bool beyond = copy.error().errnoValue() == EFBIG;
                    AnyError error = beyond ? AnyError(ArchiveStageError::beyondEstimate()) : copy.error();
                    return stage->releaseOwner(run->cache, run->owner,
                                               [done, error] { done(std::unexpected(error)); });
                }
                stage->pending_[copy->url].push_back(Holder{run->owner, std::nullopt, copy->url});
                done(InnerCopy{copy->url, current(*copy)});
            };
            self.fill(run);
        });
}

void WindowArchiveStage::fill(std::shared_ptr<Run> run) {
    run->start = clock_.now();
    offMain<FSResult<RemoteCopy>>(
        [run] {
            auto context = filekitcore::TaskContext::makeRoot();
            std::stop_callback relay(run->stop, [context] { context.requestStop(); });
            filekitcore::TaskContext::Scope scope(context);
            RemoteViewCache::Progress forward;
            if (run->progress) forward = [run](std::int64_t written) { run->progress(written, run->size); };
            return run->cache->fillStage(run->file, run->owner, run->cap, run->source, forward);
        },
        [run](WindowArchiveStage&, FSResult<RemoteCopy> copy) {
            auto filled = std::move(run->filled);
            if (filled) filled(std::move(copy));
        });
}

void WindowArchiveStage::note(std::int64_t bytes, filekitcore::ClockDuration took, const SFTPConnectionID& connection) {
    if (bytes < minimumRateBytes) return;
    const double seconds = std::chrono::duration<double>(took).count();
    if (!(seconds > 0)) return;
    rates_[connection] = static_cast<double>(bytes) / seconds;
}

std::optional<double> WindowArchiveStage::rate(const SFTPConnectionID& connection) const {
    auto it = rates_.find(connection);
    if (it == rates_.end()) return std::nullopt;
    return it->second;
}

// MARK: Holders

std::optional<WindowArchiveStage::Holder> WindowArchiveStage::takePending(const std::string& url) {
    auto it = pending_.find(url);
    if (it == pending_.end()) return std::nullopt;
    Holder holder = it->second.front();
    it->second.erase(it->second.begin());
    if (it->second.empty()) pending_.erase(it);
    return holder;
}

void WindowArchiveStage::releaseOwner(const std::shared_ptr<RemoteViewCache>& cache, const Uuid& owner,
                                      std::function<void()> done) {
    if (!cache) {
        if (done) done();
        return;
    }
    workers_.submit([cache, owner, done = std::move(done), &queue = queue_] {
        cache->releaseStage(owner);
        if (done) queue.post(done);
    });
}

void WindowArchiveStage::adopt(const std::string& url, const ArchiveID& id) {
    auto holder = takePending(url);
    if (!holder) return;
    if (!holders_.contains(id)) {
        holders_.emplace(id, std::move(*holder));
        return;
    }
    releaseOwner(cache_ ? cache_() : nullptr, holder->owner, {});
}

void WindowArchiveStage::discard(const std::string& url, std::function<void()> done) {
    auto holder = takePending(url);
    if (!holder) {
        if (done) done();
        return;
    }
    releaseOwner(cache_ ? cache_() : nullptr, holder->owner, std::move(done));
}

void WindowArchiveStage::release(const ArchiveID& id) {
    if (auto views = views_.find(id); views != views_.end()) {
        const auto owners = std::move(views->second);
        views_.erase(views);
        for (const auto& owner : owners) releaseInOrder(owner);
    }
    auto it = holders_.find(id);
    if (it == holders_.end()) return;
    const Uuid owner = it->second.owner;
    holders_.erase(it);
    releaseInOrder(owner);
}

void WindowArchiveStage::releaseInOrder(const Uuid& owner) {
    auto cache = cache_ ? cache_() : nullptr;
    if (!cache) return;
    releases_->waiting.emplace_back(std::move(cache), owner);
    if (!releases_->running) pumpReleases(releases_, workers_, queue_);
}

void WindowArchiveStage::stageView(const FSPath& entry, std::stop_token stop,
                                   std::function<void(FSResult<std::string>)> done) {
    const auto* archive = entry.endpoint().archiveID();
    if (!archive) return done(std::unexpected(PosixError(EINVAL)));
    auto cache = cache_ ? cache_() : nullptr;
    if (!cache) return done(std::unexpected(ArchiveStageError::unavailable()));
    struct Staged {
        FSResult<RemoteCopy> copy = std::unexpected(AnyError(PosixError(EIO)));
        bool claimed = false;
    };
    const Uuid owner = Uuid::random();
    const std::int64_t cap = limits().intermediateCapBytes;
    offMain<Staged>(
        [fs = fileSystem_, cache, entry, owner, cap, stop]() -> Staged {
            auto item = fs->stat(entry);
            if (!item) return {std::unexpected(item.error()), false};
            if (item->logicalSize > cap)
                return {std::unexpected(ArchiveStageError::innerTooLarge(item->logicalSize, cap)), false};
            auto existing = cache->claimStage(entry, owner, std::nullopt);
            if (!existing) return {std::unexpected(existing.error()), true};
            if (*existing) return {**existing, true};
            auto context = filekitcore::TaskContext::makeRoot();
            std::stop_callback relay(stop, [context] { context.requestStop(); });
            filekitcore::TaskContext::Scope scope(context);
            return {cache->fillStage(entry, owner, cap, std::nullopt, {}), true};
        },
        [id = *archive, cache, owner, done = std::move(done)](WindowArchiveStage& self, Staged s) {
            if (!s.copy) {
                if (!s.claimed) return done(std::unexpected(s.copy.error()));
                return self.releaseOwner(cache, owner, [done, error = s.copy.error()] { done(std::unexpected(error)); });
            }
            self.views_[id].push_back(owner);
            done(s.copy->url);
        });
}

void WindowArchiveStage::pumpReleases(const std::shared_ptr<ReleaseChain>& chain, filekitcore::WorkerPool& workers,
                                      filekitcore::MainQueue& queue) {
    if (chain->waiting.empty()) {
        chain->running = false;
        return;
    }
    chain->running = true;
    auto next = chain->waiting.front();
    chain->waiting.pop_front();
    // The chain outlives the stage: releases asked for go through even when the window closes.
    workers.submit([chain, cache = next.first, owner = next.second, &workers, &queue] {
        cache->releaseStage(owner);
        queue.post([chain, &workers, &queue] { pumpReleases(chain, workers, queue); });
    });
}

std::vector<filekitcore::ArchiveID> WindowArchiveStage::forget(const SFTPConnectionID& connection) {
    std::vector<ArchiveID> ids;
    for (auto it = holders_.begin(); it != holders_.end();) {
        if (it->second.key && it->second.key->connection == connection) {
            ids.push_back(it->first);
            it = holders_.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = pending_.begin(); it != pending_.end();) {
        std::erase_if(it->second, [&](const Holder& h) { return h.key && h.key->connection == connection; });
        it = it->second.empty() ? pending_.erase(it) : std::next(it);
    }
    return ids;
}

// MARK: Checks

void WindowArchiveStage::verify(const ArchiveID& id, std::function<void(std::optional<ArchiveServerCheckError>)> answer) {
    auto it = holders_.find(id);
    if (it == holders_.end() || !it->second.key) return answer(ArchiveServerCheckError::unreachable(ENOENT));
    offMain<std::optional<ArchiveServerCheckError>>(
        [fs = fileSystem_, key = *it->second.key]() -> std::optional<ArchiveServerCheckError> {
            auto item = resolvedFile(key.path, *fs);
            if (!item) return judge(item.error());
            if (item->logicalSize == key.size && item->modified == key.modified) return std::nullopt;
            return ArchiveServerCheckError::changed();
        },
        [answer = std::move(answer)](WindowArchiveStage&, std::optional<ArchiveServerCheckError> verdict) {
            answer(std::move(verdict));
        });
}

void WindowArchiveStage::isStale(const ArchiveID& id, std::function<void(bool)> answer) {
    if (!holders_.contains(id)) return answer(false);
    verify(id, [answer = std::move(answer)](std::optional<ArchiveServerCheckError> verdict) {
        answer(verdict && verdict->kind == ArchiveServerCheckError::Kind::changed);
    });
}

// MARK: Texts

namespace ArchiveStageText {

std::string tooLarge(const std::string& name, const std::string& size, const std::string& limit) {
    return localized({"„%@“ ist %@ groß. Archive auf Servern öffnet Zorvik bis %@.", {displayName(name), size, limit}});
}

std::string innerTooLarge(const std::string& name, const std::string& size, const std::string& limit) {
    return localized({"„%@“ ist %@ groß. Archive in Archiven öffnet Zorvik bis %@.", {displayName(name), size, limit}});
}

std::string beyondEstimate(const std::string& name) {
    return localized({"„%@“ entpackt zu mehr als erwartet und wurde nicht geöffnet. Mit F5 lässt es sich herauskopieren.",
                      {displayName(name)}});
}

std::string duration(double seconds) {
    if (std::isnan(seconds) || seconds < 60) return localized("weniger als 1 Min.");
    const double minutes = std::ceil(seconds / 60);
    const auto n = minutes >= 9.2e18 ? std::numeric_limits<std::int64_t>::max() : static_cast<std::int64_t>(minutes);
    return localized({"etwa %lld Min.", {std::to_string(n)}});
}

std::string serverChanged() { return localized("Archiv auf dem Server geändert"); }

}  // namespace ArchiveStageText

}  // namespace zorvik::commands
