#include "Commands/RemoteView/RemoteViewFetch.h"

#include "Commands/CommandServices.h"
#include "Commands/ErrorReasonText.h"
#include "Commands/Jobs/JobTitles.h"
#include "Commands/Jobs/JobTracker.h"
#include "Commands/Jobs/RunnerQuestions.h"
#include "Commands/Jobs/RunnerTasks.h"
#include "Commands/Jobs/Submission.h"
#include "Commands/RemoteView/RemoteViewCache.h"
#include "Commands/RemoteView/RemoteViewText.h"
#include "Commands/RemoteView/ViewCopyValues.h"
#include "Commands/RemoteView/ViewFetchInFlight.h"
#include "Commands/SummaryText.h"
#include "FileOps/Queue/FileOperationQueue.h"

#include <chrono>
#include <limits>
#include <unordered_map>

namespace zorvik::commands {

using filekitcore::FSPath;

namespace remote_view_fetch {

constexpr auto statusDuration = std::chrono::seconds(6);

// The name of a path in messages.
std::string fetchName(const FSPath& path) {
    if (auto last = path.lastComponent()) return *last;
    return path.isAbsolute() ? "/" : "";
}

enum class Step : std::uint8_t { reused, reserved, notAFile, failed };

// The answer of the cache for one path, read on a worker.
struct Lookup {
    Step step = Step::failed;
    std::string url;
    std::optional<WholeCopyReservation> reservation;
    std::optional<filekitcore::AnyError> error;
};

// One fetch; lives on the main thread only.
struct WholeFetch : std::enable_shared_from_this<WholeFetch> {
    RunnerEnvironment env;
    std::shared_ptr<RemoteViewCache> cache;
    std::vector<FSPath> kept;
    std::unique_ptr<ViewFetchInFlight> inFlight;
    std::function<void(std::optional<RemoteViewFetch::Copies>)> done;
    std::unordered_map<FSPath, std::string> results;
    std::vector<std::pair<FSPath, WholeCopyReservation>> pairs;
    std::optional<std::string> notAFileName;

    void answer(std::optional<RemoteViewFetch::Copies> copies) {
        inFlight.reset();
        if (auto d = std::exchange(done, nullptr)) d(std::move(copies));
    }
    void fail(RunnerWorkspace& store, std::optional<std::string> text) {
        if (text) store.post(TransientStatus{*text, true, statusDuration});
        answer(std::nullopt);
    }

    // Gives the reservations back on a worker, then goes on on the main thread.
    void giveBack(std::vector<WholeCopyReservation> reservations, std::function<void(RunnerWorkspace&)> then) {
        runner_detail::offMain(
            env, filekitcore::TaskContext::makeRoot(),
            [cache = cache, reservations = std::move(reservations)] {
                for (const auto& r : reservations) cache->cancelWholeCopy(r);
                return true;
            },
            [self = shared_from_this(), then = std::move(then)](RunnerWorkspace& store, bool) { then(store); });
    }
    std::vector<WholeCopyReservation> reservationsFrom(std::size_t first) const {
        std::vector<WholeCopyReservation> out;
        for (std::size_t i = first; i < pairs.size(); ++i) out.push_back(pairs[i].second);
        return out;
    }

    void look(std::size_t index) {
        if (index == kept.size()) return afterLookups();
        const FSPath path = kept[index];
        runner_detail::offMain(
            env, runner_detail::jobContext(),
            [cache = cache, path] {
                Lookup lookup;
                auto found = cache->cachedCopy(path, RemoteCopyKind::whole(), false);
                if (found && *found) {
                    lookup.step = Step::reused;
                    lookup.url = (*found)->url;
                    return lookup;
                }
                RemoteViewCache::Result<WholeCopyReservation> reserved =
                    found ? cache->reserveWholeCopy(path) : std::unexpected(found.error());
                if (reserved) {
                    lookup.step = Step::reserved;
                    lookup.reservation = *reserved;
                    return lookup;
                }
                const auto* view = reserved.error().as<RemoteViewError>();
                lookup.step = view && view->kind == RemoteViewError::Kind::notAFile ? Step::notAFile : Step::failed;
                lookup.error = reserved.error();
                return lookup;
            },
            [self = shared_from_this(), index, path](RunnerWorkspace& store, Lookup lookup) {
                switch (lookup.step) {
                case Step::reused:
                    self->results[path] = lookup.url;
                    break;
                case Step::reserved:
                    self->pairs.emplace_back(path, *lookup.reservation);
                    break;
                case Step::notAFile:
                    if (!self->notAFileName) self->notAFileName = fetchName(path);
                    break;
                case Step::failed:
                    return self->giveBack(self->reservationsFrom(0), [self, path, error = *lookup.error](RunnerWorkspace& s) {
                        self->fail(s, RemoteViewText::message(error, fetchName(path)));
                    });
                }
                (void)store;
                self->look(index + 1);
            });
    }

    void afterLookups() {
        auto store = env.store.lock();
        if (!store) return;
        if (results.empty() && pairs.empty() && notAFileName) {
            store->post(TransientStatus{RemoteViewText::notAFile(*notAFileName), false, statusDuration});
            return answer(std::nullopt);
        }
        if (pairs.empty()) return answer(collected());
        confirm(*store, [self = shared_from_this()](bool proceed) {
            auto store = self->env.store.lock();
            if (!store) return;
            if (!proceed) {
                return self->giveBack(self->reservationsFrom(0), [self](RunnerWorkspace&) { self->answer(std::nullopt); });
            }
            self->download(0);
        });
    }

    void confirm(RunnerWorkspace& store, std::function<void(bool)> answer) {
        std::int64_t total = 0;
        for (const auto& [path, r] : pairs) {
            if (__builtin_add_overflow(total, r.key.size, &total))
                total = r.key.size < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
        }
        if (!RemoteViewFetch::needsConfirmation(total)) return answer(true);
        const auto& endpoint = pairs.front().first.endpoint();
        std::optional<std::string> server = store.serverDisplayName(endpoint);
        if (!server) {
            if (const auto* id = endpoint.sftpID()) server = id->description();
            else if (const auto* archive = endpoint.archiveID()) server = archive->description();
            else server = std::string("localhost");
        }
        const std::string size = SummaryText::bytes(total);
        ConfirmRequest request;
        request.title = pairs.size() == 1
                            ? RemoteViewText::confirmTitle(pairs.front().second.fileName, size, *server)
                            : RemoteViewText::confirmTitleForCount(
                                  OperationRunner::objectCount(static_cast<std::int64_t>(pairs.size())), size, *server);
        request.destructive = false;
        request.proceedTitle = "Herunterladen";
        request.showsCancelKey = false;
        auto presenter = store.services().presenter;
        if (!presenter) return answer(false);
        presenter->confirm(request, std::move(answer));
    }

    // Downloads pair `index`; the next starts only when this one has ended.
    void download(std::size_t index) {
        if (index == pairs.size()) return answer(collected());
        const WholeCopyReservation reservation = pairs[index].second;
        const FSPath target = FSPath::local(reservation.targetFolder + "/" + reservation.fileName);
        auto stopped = [self = shared_from_this(), index](std::optional<std::string> text) {
            self->giveBack(self->reservationsFrom(index + 1),
                           [self, text](RunnerWorkspace& store) { self->fail(store, text); });
        };
        OperationRunner::submitForViewing(
            env, reservation.source, target,
            [self = shared_from_this(), index, reservation, stopped](std::optional<fileops::JobID> job) {
                auto store = self->env.store.lock();
                if (!store) return;
                if (!job) {
                    return self->giveBackOne(reservation, [self, stopped, reservation](RunnerWorkspace& s) {
                        if (s.isShuttingDown()) {
                            return OperationRunner::reportShutdownGate(self->env, [stopped] { stopped(std::nullopt); });
                        }
                        stopped(RemoteViewText::failed(reservation.fileName));
                    });
                }
                store->jobs().awaitTerminal(*job, [self, index, reservation, stopped,
                                                   id = *job](std::optional<filekitcore::JobState> state) {
                    self->ended(index, reservation, id, state, stopped);
                });
            });
    }

    void giveBackOne(const WholeCopyReservation& reservation, std::function<void(RunnerWorkspace&)> then) {
        giveBack({reservation}, std::move(then));
    }

    void ended(std::size_t index, const WholeCopyReservation& reservation, fileops::JobID job,
               std::optional<filekitcore::JobState> state, std::function<void(std::optional<std::string>)> stopped) {
        auto store = env.store.lock();
        if (!store) return;
        std::optional<filekitcore::JournalEntry> entry;
        if (auto queue = store->services().queue) {
            if (auto journal = queue->journal(job); journal && !journal->results.empty()) entry = journal->results.front();
        }
        if (state == filekitcore::JobState::completed && entry && entry->state.kind() == filekitcore::EntryState::Kind::done) {
            return runner_detail::offMain(
                env, filekitcore::TaskContext::makeRoot(),
                [cache = cache, reservation] { return cache->finishWholeCopy(reservation); },
                [self = shared_from_this(), index, reservation, stopped](RunnerWorkspace&,
                                                                         RemoteViewCache::Result<RemoteCopy> copy) {
                    if (!copy) return stopped(RemoteViewText::message(copy.error(), reservation.fileName));
                    self->results[self->pairs[index].first] = copy->url;
                    self->download(index + 1);
                });
        }
        std::optional<std::string> text;
        if (state != filekitcore::JobState::cancelled) {
            std::string reason;
            if (entry && entry->rawErrno) reason = ErrorReasonText::reason(*entry->rawErrno, "");
            text = RemoteViewText::failed(reservation.fileName, reason);
        }
        giveBackOne(reservation, [stopped, text](RunnerWorkspace&) { stopped(text); });
    }

    RemoteViewFetch::Copies collected() const {
        RemoteViewFetch::Copies copies;
        for (const auto& path : kept) {
            if (auto it = results.find(path); it != results.end()) copies.emplace_back(path, it->second);
        }
        return copies;
    }
};

}  // namespace remote_view_fetch

using namespace remote_view_fetch;

void RemoteViewFetch::fetchWholeCopies(const RunnerEnvironment& env, std::vector<FSPath> paths,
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
    auto fetch = std::make_shared<WholeFetch>();
    fetch->env = env;
    fetch->cache = std::move(cache);
    fetch->inFlight = std::make_unique<ViewFetchInFlight>(env.store, kept);
    fetch->kept = std::move(kept);
    fetch->done = std::move(done);
    fetch->look(0);
}

void RemoteViewFetch::fetchWhole(const RunnerEnvironment& env, std::vector<FSPath> paths,
                                 std::function<void(std::optional<std::vector<std::string>>)> done) {
    fetchWholeCopies(env, std::move(paths), [done = std::move(done)](std::optional<Copies> copies) {
        if (!copies) return done(std::nullopt);
        std::vector<std::string> urls;
        for (auto& [path, url] : *copies) urls.push_back(std::move(url));
        done(std::move(urls));
    });
}

}  // namespace zorvik::commands
