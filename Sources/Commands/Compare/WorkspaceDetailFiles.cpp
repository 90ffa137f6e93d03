#include "Commands/Compare/WorkspaceDetailFiles.h"

#include "ArchiveFS/Index/ArchiveIndex.h"
#include "Commands/ArchiveBook.h"
#include "Commands/Archives/ArchivePasswordGate.h"
#include "Commands/Compare/CompareDetailKind.h"
#include "Commands/CommandServices.h"
#include "Commands/RemoteView/ArchiveViewFetch.h"
#include "Commands/RemoteView/RemoteViewCache.h"
#include "Commands/RemoteView/RemoteViewText.h"
#include "Commands/SummaryText.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileKitCore/Concurrency/TaskContext.h"
#include "FileKitCore/Concurrency/WorkerPool.h"
#include "FileKitCore/FileSystem.h"
#include "FileKitCore/Paths/FileItem.h"

#include <chrono>

namespace zorvik::commands {

using filekitcore::AnyError;
using filekitcore::FSPath;
using filekitcore::FileItem;

namespace workspace_detail_files {

constexpr auto statusDuration = std::chrono::seconds(6);

// Runs `work` on the workers and hands its result to `then` on the main thread, with the
// workspace when it is still there (else with none).
template <class Result>
void offMain(const RunnerEnvironment& env, std::function<Result()> work,
             std::function<void(RunnerWorkspace*, Result)> then) {
    env.workers->submit(filekitcore::TaskContext::makeRoot(),
                        [main = env.main, weak = env.store, work = std::move(work), then = std::move(then)]() mutable {
                            auto result = work();
                            main->post([weak, then = std::move(then), result = std::move(result)]() mutable {
                                auto alive = weak.lock();
                                then(alive.get(), std::move(result));
                            });
                        });
}

// The file's bytes while they stay within the detail's limit; none past it or on a failure.
std::optional<CompareDetailFiles::Bytes> readCapped(filekitcore::FileSystem& fs, const FSPath& path) {
    const std::stop_token stop = filekitcore::TaskContext::current().stopToken();
    filekitcore::BlockStream stream = fs.readContents(path);
    CompareDetailFiles::Bytes out;
    while (true) {
        auto next = stream.next(stop);
        if (!next || stop.stop_requested()) return std::nullopt;
        if (!*next) return out;
        const filekitcore::Block& block = **next;
        if (static_cast<std::int64_t>(out.size() + block.size()) > CompareDetailKind::maxTextBytes) return std::nullopt;
        out.insert(out.end(), block.begin(), block.end());
    }
}

// The label of the place a file comes from, for the question before a large copy.
std::string serverLabel(const RunnerWorkspace& store, const filekitcore::FSEndpoint& endpoint) {
    if (auto name = store.serverDisplayName(endpoint)) return *name;
    if (const auto* id = endpoint.sftpID()) return id->description();
    if (const auto* archive = endpoint.archiveID()) return archive->description();
    return "localhost";
}

}  // namespace workspace_detail_files

using namespace workspace_detail_files;

std::shared_ptr<WorkspaceDetailFiles> WorkspaceDetailFiles::over(const std::shared_ptr<WorkspaceStore>& workspace,
                                                                 Fetch fetch) {
    return std::make_shared<WorkspaceDetailFiles>(
        RunnerEnvironment{std::static_pointer_cast<RunnerWorkspace>(workspace), &workspace->mainQueue(),
                          &workspace->workers()},
        std::move(fetch));
}

WorkspaceDetailFiles::WorkspaceDetailFiles(RunnerEnvironment environment, Fetch fetch)
    : env_(std::move(environment)), fetch_(std::move(fetch)) {}

void WorkspaceDetailFiles::readBytes(const FSPath& path, const FileItem&, std::function<void(std::optional<Bytes>)> done) {
    auto store = env_.store.lock();
    if (!store) return done(std::nullopt);

    // The read itself, once nothing speaks against it.
    const RunnerEnvironment env = env_;
    auto read = [env, path, done](RunnerWorkspace& live) {
        std::shared_ptr<filekitcore::FileSystem> fs = live.services().fileSystem;
        if (!fs) return done(std::nullopt);
        offMain<std::optional<Bytes>>(
            env, [fs, path] { return readCapped(*fs, path); },
            [done](RunnerWorkspace* alive, std::optional<Bytes> bytes) { done(alive ? std::move(bytes) : std::nullopt); });
    };

    const filekitcore::ArchiveID* archive = path.endpoint().archiveID();
    if (!archive) return read(*store);
    std::shared_ptr<ArchiveBook> book = store->services().archives;
    if (!book) return done(std::nullopt);

    const filekitcore::ArchiveID id = *archive;
    const bool viaFetch = static_cast<bool>(fetch_);
    book->verifyServerFile(id, [env, book, id, path, viaFetch, read, done](std::optional<ArchiveServerCheckError> error) {
        auto live = env.store.lock();
        if (!live) return done(std::nullopt);
        if (error) {
            std::string name;
            if (auto origin = book->origin(id)) name = origin->lastComponent().value_or("");
            live->post(TransientStatus{ArchivePasswordGate::serverCheckText(*error, name), true, statusDuration});
            return done(std::nullopt);
        }
        if (viaFetch) return read(*live);
        std::shared_ptr<ArchiveRegistry> registry = book->registry();
        if (!registry) return done(std::nullopt);
        // The index may have to be built: on a worker.
        offMain<std::optional<archivefs::ArchiveIndexEntry>>(
            env,
            [registry, id, path]() -> std::optional<archivefs::ArchiveIndexEntry> {
                auto index = registry->index(id);
                if (!index || !*index) return std::nullopt;
                const archivefs::ArchiveIndexEntry* entry = (*index)->entryAt(path.components());
                if (!entry) return std::nullopt;
                return *entry;
            },
            [env, id, read, done](RunnerWorkspace* alive, std::optional<archivefs::ArchiveIndexEntry> entry) {
                if (!alive || !entry) return done(std::nullopt);
                ArchivePasswordGate::unlock(env, id, {*entry}, ArchivePasswordPurpose::compare,
                                            [env, read, done](bool unlocked) {
                                                auto live = env.store.lock();
                                                if (!live || !unlocked) return done(std::nullopt);
                                                read(*live);
                                            });
            });
    });
}

void WorkspaceDetailFiles::localURL(const FSPath& path, const FileItem& item,
                                    std::function<void(std::optional<std::string>)> done) {
    auto store = env_.store.lock();
    if (!store) return done(std::nullopt);
    if (path.isLocal()) return done(path.posix());

    if (path.isArchive() && !fetch_) {
        ArchiveViewFetch::fetchCopies(env_, {path}, false, ArchivePasswordPurpose::compare,
                                      [done](std::optional<ArchiveViewFetch::Copies> copies) {
                                          if (!copies || copies->empty()) return done(std::nullopt);
                                          done(copies->front().second);
                                      });
        return;
    }

    const std::string name = item.name;
    const RunnerEnvironment env = env_;
    auto copy = [env, path, name, fetch = fetch_, done](RunnerWorkspace& live) {
        std::function<std::expected<std::string, AnyError>()> work;
        if (fetch) {
            work = [fetch, path] { return fetch(path); };
        } else {
            std::shared_ptr<RemoteViewCache> cache = live.remoteViewCache();
            if (!cache) {
                live.post(TransientStatus{RemoteViewText::unavailable(), false, statusDuration});
                return done(std::nullopt);
            }
            work = [cache, path]() -> std::expected<std::string, AnyError> {
                auto made = cache->copy(path, RemoteCopyKind::whole(), false);
                if (!made) return std::unexpected(made.error());
                return made->url;
            };
        }
        offMain<std::expected<std::string, AnyError>>(
            env, std::move(work), [name, done](RunnerWorkspace* alive, std::expected<std::string, AnyError> made) {
                if (!alive) return done(std::nullopt);
                if (made) return done(std::move(*made));
                if (!made.error().isCancellation()) {
                    alive->post(TransientStatus{RemoteViewText::message(made.error(), name), true, statusDuration});
                }
                done(std::nullopt);
            });
    };

    if (item.logicalSize < confirmBytes) return copy(*store);
    std::shared_ptr<DialogPresenter> presenter = store->services().presenter;
    if (!presenter) return done(std::nullopt);
    ConfirmRequest request;
    request.title = RemoteViewText::confirmTitle(name, SummaryText::bytes(item.logicalSize),
                                                 serverLabel(*store, path.endpoint()));
    request.destructive = false;
    request.proceedTitle = "Herunterladen";
    request.showsCancelKey = false;
    presenter->confirm(request, [env, copy, done](bool proceed) {
        auto live = env.store.lock();
        if (!live || !proceed) return done(std::nullopt);
        copy(*live);
    });
}

}  // namespace zorvik::commands
