#include "Commands/Jobs/RunnerQuestions.h"

#include "Commands/CommandServices.h"
#include "Commands/DialogRequests.h"
#include "Commands/Jobs/JobTitles.h"
#include "Commands/Jobs/RunnerTasks.h"
#include "Commands/Localization.h"
#include "Commands/SummaryText.h"
#include "Commands/Workspace/SpaceBook.h"
#include "FileKitCore/ByteSum.h"
#include "FileKitCore/FileSystem.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <optional>

namespace zorvik::commands::OperationRunner {

using filekitcore::ConflictKind;
using filekitcore::FSPath;
using filekitcore::Verdict;
using runner_detail::whileAlive;

ConfirmRequest spaceRequest(std::int64_t required, std::int64_t availableBytes, const FSPath& targetParent) {
    return ConfirmRequest{
        .title = localized({"Zu wenig Platz auf %@", {displayName(targetParent)}}),
        .message = localized({"Benötigt etwa %@, frei %@.",
                              {SummaryText::bytes(required), SummaryText::bytes(availableBytes)}}),
        .destructive = false,
        .proceedTitle = localized("Trotzdem versuchen"),
        .showsCancelKey = false,
    };
}

void askForSpace(const RunnerEnvironment& env, std::int64_t required, std::int64_t availableBytes,
                 const FSPath& targetParent, std::function<void(bool)> done) {
    auto store = env.store.lock();
    if (!store) return;
    store->services().presenter->confirm(spaceRequest(required, availableBytes, targetParent),
                                         whileAlive<bool>(env, [done = std::move(done)](RunnerWorkspace&, bool go) {
                                             done(go);
                                         }));
}

namespace {

// The free space of the target folder less the bookings on its volume; none when it cannot be read.
std::optional<std::int64_t> unbookedFreeSpace(filekitcore::FileSystem& fs, const std::shared_ptr<SpaceBook>& book,
                                      const FSPath& target) {
    auto available = fs.availableCapacity(target);
    if (!available) return std::nullopt;
    std::int64_t free = *available;
    if (book && target.isLocal()) {
        if (auto volume = book->volumeOfPOSIX(target.posix())) {
            const std::int64_t booked = std::clamp<std::int64_t>(book->outstanding(*volume), 0, std::max<std::int64_t>(free, 0));
            free -= booked;
        }
    }
    return std::max<std::int64_t>(free, 0);
}

}  // namespace

void confirmArchiveSpace(const RunnerEnvironment& env, const ArchiveSpaceNeed& need, const FSPath& targetParent,
                         std::function<void(bool)> done) {
    auto store = env.store.lock();
    if (!store) return;
    std::int64_t total = 0;
    const bool overflowed = __builtin_add_overflow(need.declaredBytes, need.estimatedUnknownBytes, &total);
    if (overflowed) total = std::numeric_limits<std::int64_t>::max();
    if (!overflowed && total <= 0) return done(true);
    const std::int64_t withReserve = filekitcore::ByteSum::clamped(
        filekitcore::ByteSum::clamped(need.declaredBytes, need.estimatedUnknownBytes), need.reserveBytes);

    auto& services = store->services();
    runner_detail::offMain(
        env, runner_detail::jobContext(),
        [fs = services.fileSystem, book = services.spaceBook, targetParent] { return unbookedFreeSpace(*fs, book, targetParent); },
        [env, total, withReserve, targetParent, done = std::move(done)](RunnerWorkspace&, std::optional<std::int64_t> free) {
            if (!free || withReserve < *free) return done(true);
            askForSpace(env, total, *free, targetParent, done);
        });
}

namespace {

// Walks the local sources for network mounts below them, then the folders for network volumes;
// one question at a time, each answered on the main thread.
struct ServerEndCheck : std::enable_shared_from_this<ServerEndCheck> {
    std::vector<FSPath> localSources;
    std::vector<FSPath> folders;
    std::shared_ptr<VolumeResolver> volumes;
    std::function<void(bool)> done;
    std::size_t next = 0;

    void checkMounts() {
        if (next == localSources.size()) {
            next = 0;
            return checkFolders();
        }
        volumes->hasNetworkMount(localSources[next++], [self = shared_from_this()](VolumeResolver::Answer answer) {
            if (!answer || *answer) return self->done(true);
            self->checkMounts();
        });
    }

    void checkFolders() {
        if (next == folders.size()) return done(false);
        const FSPath& folder = folders[next++];
        if (folder.isServer()) return done(true);
        volumes->isNetworkVolume(folder, [self = shared_from_this()](VolumeResolver::Answer answer) {
            if (!answer || *answer) return self->done(true);
            self->checkFolders();
        });
    }
};

}  // namespace

void involvesServerEnd(const std::vector<FSPath>& sources, const FSPath& targetParent,
                       const std::shared_ptr<VolumeResolver>& volumes, std::function<void(bool)> done) {
    auto check = std::make_shared<ServerEndCheck>();
    check->volumes = volumes;
    check->done = std::move(done);
    auto addFolder = [&](const FSPath& path) {
        if (std::ranges::find(check->folders, path) == check->folders.end()) check->folders.push_back(path);
    };
    addFolder(targetParent);
    for (const auto& source : sources) {
        addFolder(source);
        addFolder(source.parent().value_or(source));
        if (source.isLocal()) check->localSources.push_back(source);
    }
    if (!volumes) {
        // Without a resolver only the endpoints tell.
        return check->done(std::ranges::any_of(check->folders, [](const FSPath& p) { return p.isServer(); }));
    }
    check->checkMounts();
}

Withheld withheldVerdicts(bool atomicReplace, bool identicalCountsAsSameFile) {
    const std::vector<Verdict> replacing{Verdict::replace(), Verdict::overwriteWhenOlder()};
    Withheld withheld;
    if (!atomicReplace) {
        withheld[ConflictKind::fileCollision] = replacing;
        withheld[ConflictKind::identicalFile] = replacing;
    }
    if (identicalCountsAsSameFile) withheld[ConflictKind::identicalFile] = replacing;
    return withheld;
}

void confirmCrossEndpointMove(const RunnerEnvironment& env, std::function<void(bool)> done) {
    auto store = env.store.lock();
    if (!store) return;
    ConfirmRequest request{
        .title = localized("Verschieben lässt sich nicht rückgängig machen"),
        .message = localized("Die Quellen werden nach dem Übertragen gelöscht."),
        .destructive = true,
        .proceedTitle = localized("Verschieben"),
        .showsCancelKey = false,
    };
    store->services().presenter->confirm(
        request, whileAlive<bool>(env, [done = std::move(done)](RunnerWorkspace&, bool go) { done(go); }));
}

void reportShutdownGate(const RunnerEnvironment& env, std::function<void()> done) {
    auto store = env.store.lock();
    if (!store) return;
    if (!store->isShuttingDown()) return done();
    PresentedError error{.title = localized("Zorvik wird beendet."), .errnoValue = ECANCELED, .path = {}, .hint = {}};
    store->services().presenter->showError(error, whileAlive<>(env, [done = std::move(done)](RunnerWorkspace&) { done(); }));
}

}  // namespace zorvik::commands::OperationRunner
