#include "Commands/CommandSets/PathCopy.h"

#include "Commands/CommandSets/CommandSetSupport.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "FileKitCore/Concurrency/Deadline.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileKitCore/Concurrency/WorkerPool.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

namespace zorvik::commands {

namespace {

using filekitcore::FSPath;

std::string lineOf(const FSPath& path, PathCopyStyle style, const std::optional<FSPath>& root) {
    switch (style) {
    case PathCopyStyle::full: return path.posix();
    case PathCopyStyle::name: return path.lastComponent().value_or(path.posix());
    case PathCopyStyle::relativeToRepo: break;
    }
    if (!root || !path.isDescendant(*root, true)) return path.posix();
    const auto& all = path.components();
    const std::size_t skip = root->components().size();
    if (all.size() <= skip) return ".";
    std::string text;
    for (std::size_t i = skip; i < all.size(); ++i) {
        if (i > skip) text += '/';
        text += all[i];
    }
    return text;
}

std::optional<FSPath> walk(const FSPath& from, const PathCopy::RepoTest& test) {
    std::optional<FSPath> folder = from;
    while (folder) {
        if (test(*folder)) return folder;
        folder = folder->parent();
    }
    return std::nullopt;
}

bool allLocal(const std::vector<FSPath>& paths) {
    return std::ranges::all_of(paths, [](const FSPath& p) { return p.isLocal(); });
}

// The waits of repository searches; each holds its thread for at most the limit.
filekitcore::WorkerPool& searchWaiters() {
    static filekitcore::WorkerPool pool("zv-repo-search", 2);
    return pool;
}

}  // namespace

namespace PathCopy {

bool hasGitEntry(const FSPath& folder) {
    const FSPath entry = folder.appending(".git");
    if (!entry.isLocal()) return false;
    struct stat status {};
    return ::fstatat(AT_FDCWD, entry.posix().c_str(), &status, 0) == 0;
}

std::string text(const std::vector<FSPath>& paths, PathCopyStyle style, const std::optional<FSPath>& repoRoot) {
    std::string result;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (i > 0) result += '\n';
        result += lineOf(paths[i], style, repoRoot);
    }
    return result;
}

std::optional<FSPath> repoRoot(const FSPath& path, filekitcore::ClockDuration limit, const RepoTest& test,
                               filekitcore::Clock& clock) {
    if (!path.isLocal()) return std::nullopt;
    auto result = filekitcore::withDeadline(limit, [path, test] { return walk(path, test); }, clock);
    if (result.timedOut() || !*result.value) return std::nullopt;
    return **result.value;
}

std::optional<FSPath> sharedRepoRoot(const std::vector<FSPath>& paths, filekitcore::ClockDuration limit,
                                     const RepoTest& test, filekitcore::Clock& clock) {
    if (paths.empty()) return std::nullopt;
    auto root = repoRoot(paths.front(), limit, test, clock);
    if (!root) return std::nullopt;
    for (const auto& path : paths) {
        if (!path.isDescendant(*root, true)) return std::nullopt;
    }
    return root;
}

void sharedRepoRoot(const std::vector<FSPath>& paths, WorkspaceStore& store,
                    std::function<void(std::optional<FSPath>)> answer) {
    std::weak_ptr<WorkspaceStore> weak = store.weak_from_this();
    auto* main = &store.mainQueue();
    auto* clock = &store.clock();
    searchWaiters().submit([paths, weak, main, clock, answer = std::move(answer)]() mutable {
        auto root = sharedRepoRoot(paths, repoSearchDeadline, hasGitEntry, *clock);
        main->post([weak, root = std::move(root), answer = std::move(answer)] {
            if (weak.lock()) answer(root);
        });
    });
}

void copy(const std::vector<FSPath>& paths, PathCopyStyle style, WorkspaceStore& store, std::function<void()> done) {
    auto finish = [done = std::move(done)] {
        if (done) done();
    };
    if (paths.empty()) return finish();
    if (style != PathCopyStyle::relativeToRepo) {
        if (store.services().writeToPasteboard) store.services().writeToPasteboard(text(paths, style, std::nullopt));
        return finish();
    }
    if (!allLocal(paths)) return finish();
    std::weak_ptr<WorkspaceStore> weak = store.weak_from_this();
    sharedRepoRoot(paths, store, [weak, paths, finish](std::optional<FSPath> root) {
        auto s = weak.lock();
        if (!s) return finish();
        if (!root) {
            s->post(CommandSets::status("Kein Git-Repo über dem Eintrag gefunden", false));
            return finish();
        }
        if (s->services().writeToPasteboard) {
            s->services().writeToPasteboard(text(paths, PathCopyStyle::relativeToRepo, root));
        }
        finish();
    });
}

}  // namespace PathCopy

namespace PathCopyCommands {

namespace {

bool ruleA(const CommandContext& c) {
    return !c.source.listing.isFailed() && !c.quickViewOnActiveSide && !c.effectiveSelection.empty();
}

CommandSets::Action copying(PathCopyStyle style) {
    return [style](const CommandContext& context, WorkspaceStore& store, CommandCompletion done) {
        auto paths = context.sourcePaths();
        if (style == PathCopyStyle::relativeToRepo && !allLocal(paths)) return done({});
        PathCopy::copy(paths, style, store, [done = std::move(done)] { done({}); });
    };
}

std::vector<Command> makeAll() {
    using CommandSets::make;
    return {
        make(CommandID::copyFullPath, "Pfad kopieren", "Voller Pfad", "cmd+opt+c", ruleA, copying(PathCopyStyle::full)),
        make(CommandID::copyName, "Namen kopieren", "Name", nullptr, ruleA, copying(PathCopyStyle::name)),
        make(CommandID::copyRelativePath, "Pfad relativ zum Git-Repo kopieren", "Relativ zum Git-Repo", nullptr,
             [](const CommandContext& c) { return ruleA(c) && c.sourcesAreLocal(); },
             copying(PathCopyStyle::relativeToRepo)),
    };
}

}  // namespace

const std::vector<Command>& all() {
    static const std::vector<Command> commands = makeAll();
    return commands;
}

}  // namespace PathCopyCommands

}  // namespace zorvik::commands
