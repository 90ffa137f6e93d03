#include "Commands/Workspace/WorkspacePersistence.h"

#include "FileKitCore/Concurrency/Deadline.h"
#include "FileKitCore/Paths/FSPath.h"
#include "Platform/Log.h"
#include "Platform/UserDefaults.h"

#include <sys/stat.h>

#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace zorvik::commands {

using filekitcore::FSPath;

namespace {

const platform::Log& lifecycleLog() {
    static const platform::Log log("quintaris.zorvik.app", "lifecycle");
    return log;
}

// Answers of the reachability tests as far as they came.
struct Answers {
    std::mutex lock;
    std::map<std::string, bool> reachable;
};

}  // namespace

std::optional<WorkspaceSnapshot> WorkspacePersistence::load(const platform::UserDefaults& defaults) {
    auto text = defaults.string(defaultsKey);
    if (!text) return std::nullopt;
    auto snapshot = WorkspaceSnapshot::decodeText(*text);
    if (!snapshot) {
        lifecycleLog().info("Gespeicherter Arbeitsbereich unlesbar — Rueckfall auf Home");
        return std::nullopt;
    }
    return std::move(*snapshot);
}

std::expected<void, platform::DefaultsError> WorkspacePersistence::save(platform::UserDefaults& defaults,
                                                                        const WorkspaceSnapshot& snapshot) {
    std::size_t replaced = 0;
    const WorkspaceSnapshot storable = snapshot.storable(replaced);
    if (replaced > 0) lifecycleLog().info("{} Pfade ohne gueltiges UTF-8 als Elternordner gespeichert", replaced);
    auto text = storable.encodedText();
    if (!text) {
        lifecycleLog().error("Arbeitsbereich liess sich nicht kodieren — nichts gespeichert");
        return std::unexpected(platform::DefaultsError{platform::DefaultsError::Kind::invalidValue, 0, {}});
    }
    return defaults.set(defaultsKey, std::move(*text));
}

bool WorkspacePersistence::isExistingFolder(const FSPath& path) {
    if (!path.isLocal()) return false;
    struct stat st {};
    return ::stat(path.posix().c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

WorkspaceSnapshot WorkspacePersistence::startSnapshot(const std::optional<WorkspaceSnapshot>& stored,
                                                      const FSPath& home,
                                                      const WorkspaceSnapshot::Reachability& isReachable,
                                                      filekitcore::Clock& clock, filekitcore::ClockDuration limit) {
    if (!stored) return WorkspaceSnapshot::initial(home);

    // The folders the clean-up will ask about, in its order.
    std::vector<FSPath> asked;
    (void)stored->sanitized(
        [&](const FSPath& p) {
            asked.push_back(p);
            return true;
        },
        home);

    // A folder on a dead network mount can block its test for minutes: the tests run on a thread
    // of their own, and the window does not wait for them beyond the limit.
    auto answers = std::make_shared<Answers>();
    filekitcore::withDeadline(
        limit,
        [answers, asked, isReachable] {
            for (const auto& path : asked) {
                const bool reachable = isReachable(path);
                std::lock_guard guard(answers->lock);
                answers->reachable.emplace(path.posix(), reachable);
            }
            return true;
        },
        clock);

    std::map<std::string, bool> known;
    {
        std::lock_guard guard(answers->lock);
        known = answers->reachable;
    }
    return stored->sanitized(
        [&](const FSPath& p) {
            auto it = known.find(p.posix());
            return it != known.end() && it->second;
        },
        home);
}

WorkspaceSnapshot WorkspacePersistence::startSnapshot(const std::optional<WorkspaceSnapshot>& stored,
                                                      const FSPath& home) {
    return startSnapshot(stored, home, isExistingFolder, filekitcore::ContinuousClock::shared());
}

}  // namespace zorvik::commands
