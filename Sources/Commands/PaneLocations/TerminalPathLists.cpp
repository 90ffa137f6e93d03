// Path lists handed over from a terminal: the paths that exist become a result list rooted at the
// deepest folder they share; the others only count as missing.

#include "Commands/Pane/PaneStore.h"
#include "Commands/Pane/PaneStoreTask.h"
#include "FileKitCore/Concurrency/WorkerPool.h"
#include "FileKitCore/FileSystem.h"

#include <algorithm>
#include <unordered_set>

namespace zorvik::commands {

using namespace filekitcore;

PaneStore::TerminalProbe PaneStore::probeTerminalList(const std::vector<std::string>& paths, FileSystem& fileSystem,
                                                      std::stop_token stop) {
    TerminalProbe probe;
    probe.hits.reserve(paths.size());
    for (const auto& text : paths) {
        const FSPath path(FSEndpoint::local(), text);
        const auto& components = path.components();
        const bool unusable = !path.isAbsolute() || std::any_of(components.begin(), components.end(), [](const auto& c) {
                                  return c == "." || c == "..";
                              });
        if (unusable || stop.stop_requested()) {
            ++probe.missing;
            continue;
        }
        auto item = fileSystem.stat(path);
        if (!item) {
            ++probe.missing;
            continue;
        }
        probe.hits.push_back(SearchHit{path, std::move(*item), {}, 0});
    }
    return probe;
}

FSPath PaneStore::commonAncestor(const std::vector<FSPath>& paths) {
    if (paths.empty()) return FSPath(FSEndpoint::local(), {}, true);
    const auto parentOf = [](const FSPath& path) {
        const auto& all = path.components();
        return all.empty() ? std::vector<std::string>() : std::vector<std::string>(all.begin(), all.end() - 1);
    };
    std::vector<std::string> prefix = parentOf(paths.front());
    for (std::size_t i = 1; i < paths.size() && !prefix.empty(); ++i) {
        const auto& components = paths[i].components();
        const std::size_t limit = std::min(prefix.size(), components.empty() ? 0 : components.size() - 1);
        std::size_t common = 0;
        while (common < limit && prefix[common] == components[common]) ++common;
        prefix.resize(common);
    }
    return FSPath(FSEndpoint::local(), std::move(prefix), true);
}

void PaneStore::presentTerminalList(std::vector<std::string> paths, bool truncated, std::int64_t invalid,
                                    Callback done) {
    if (paths.empty() && invalid <= 0) {
        if (done) done();
        return;
    }
    TaskHandle task = newTask();
    std::shared_ptr<FileSystem> fileSystem = config_.fileSystem;
    MainQueue& queue = *config_.mainQueue;
    std::weak_ptr<PaneStore> weak = weak_from_this();
    config_.workers->submit(task->context, [task, fileSystem, paths = std::move(paths), truncated, invalid, &queue,
                                            weak, done = std::move(done)]() mutable {
        TerminalProbe probe = probeTerminalList(paths, *fileSystem, task->context.stopToken());
        pane_detail::postToStore(queue, weak, [probe = std::move(probe), truncated, invalid,
                                               done = std::move(done)](PaneStore& store) mutable {
            // The same path listed twice is one hit; two hard links to one file stay two.
            std::unordered_set<FSPath> seen;
            std::vector<SearchHit> kept;
            kept.reserve(probe.hits.size());
            std::vector<FSPath> keptPaths;
            keptPaths.reserve(probe.hits.size());
            for (auto& hit : probe.hits) {
                if (!seen.insert(hit.path).second) continue;
                keptPaths.push_back(hit.path);
                kept.push_back(std::move(hit));
            }
            const FSPath root = commonAncestor(keptPaths);
            const std::size_t depth = root.components().size();
            for (auto& hit : kept) {
                const auto& components = hit.path.components();
                hit.relativePath.assign(components.begin() + static_cast<std::ptrdiff_t>(depth), components.end());
                hit.depth = static_cast<std::int64_t>(hit.relativePath.size());
            }
            const auto found = static_cast<std::int64_t>(kept.size());
            const PaneState& state = store.pane();
            HistoryEntry returnTo{state.location, state.cursor, std::nullopt};
            SearchResultsSnapshot snapshot(root, root.posix(), std::move(kept), std::move(returnTo), truncated, false,
                                           SearchResultsSnapshot::Origin::terminal(found, probe.missing + invalid,
                                                                                   truncated));
            store.present(std::move(snapshot));
            if (done) done();
        });
    });
}

}  // namespace zorvik::commands
