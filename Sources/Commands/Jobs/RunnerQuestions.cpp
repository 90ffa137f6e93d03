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
#include <unordered_set>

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

ServerEndQuestion serverEndQuestion(const std::vector<FSPath>& sources, const FSPath& targetParent) {
    // The target's folder, each source and each source's folder, in the order of first
    // appearance; each folder once: a selection of many thousand entries mostly shares one
    // folder. Sources are not looked for among the folders: a path asked twice answers alike.
    ServerEndQuestion question;
    std::unordered_set<FSPath> seen;
    auto addFolder = [&](const FSPath& path) {
        if (seen.insert(path).second) question.folders.push_back(path);
    };
    addFolder(targetParent);
    question.folders.reserve(sources.size() + 2);
    question.localSources.reserve(sources.size());
    // The last source whose folder was added: the next one in the same folder adds nothing.
    const FSPath* lastInFolder = nullptr;
    auto inFolderOf = [](const FSPath& a, const FSPath& b) {
        const auto& x = a.components();
        const auto& y = b.components();
        return !x.empty() && x.size() == y.size() && a.isAbsolute() == b.isAbsolute() && a.endpoint() == b.endpoint() &&
               std::equal(x.begin(), x.end() - 1, y.begin());
    };
    for (const auto& source : sources) {
        question.folders.push_back(source);
        if (!lastInFolder || !inFolderOf(*lastInFolder, source)) {
            addFolder(source.parent().value_or(source));
            lastInFolder = &source;
        }
        if (source.isLocal()) question.localSources.push_back(source);
    }
    question.serverPath = std::ranges::any_of(question.folders, [](const FSPath& p) { return p.isServer(); });
    return question;
}

void askServerEnd(ServerEndQuestion question, const std::shared_ptr<VolumeResolver>& volumes,
                  std::function<void(bool)> done) {
    if (question.serverPath) return done(true);
    if (!volumes) return done(false);
    volumes->anyNetwork(std::move(question.localSources), std::move(question.folders),
                        [done = std::move(done)](VolumeResolver::Answer answer) { done(!answer || *answer); });
}

void involvesServerEnd(const std::vector<FSPath>& sources, const FSPath& targetParent,
                       const std::shared_ptr<VolumeResolver>& volumes, std::function<void(bool)> done) {
    askServerEnd(serverEndQuestion(sources, targetParent), volumes, std::move(done));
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
