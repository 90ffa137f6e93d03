#pragma once
// The history of the local folders the user visited, ranked by visit count weighted by recency.
//
// One store for the application, used on the main thread only. It loads visits.json once, counts
// visits from the panes and the terminal, and saves 30 seconds after the first change. File work
// runs on a serial worker of its own (saves, deletes and the read, in the order queued); results
// come back through the main queue. Private folders (.ssh, .gnupg, keychains and the Linux
// keyrings, password store and certificate store) are never recorded.

#include "Commands/Visits/VisitStorage.h"
#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/Paths/FSPath.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zorvik::filekitcore {
class MainQueue;
}

namespace zorvik::commands {

class PaneStore;
struct LocationChange;

enum class VisitSource { pane, terminal };

struct VisitStoreOptions {
    std::function<std::chrono::system_clock::time_point()> clock = [] { return std::chrono::system_clock::now(); };
    // Paces flush(); the continuous clock unless a test hands in its own.
    filekitcore::Clock* flushClock = nullptr;
    // Resolves symbolic links of a path text (realpath); none when the path does not resolve.
    std::function<std::optional<std::string>(const std::string&)> resolveLink;
};

class VisitStore : public std::enable_shared_from_this<VisitStore> {
public:
    using Date = std::chrono::system_clock::time_point;

    static constexpr std::size_t capacity = 500;
    static constexpr std::chrono::seconds saveInterval{30};
    static constexpr std::chrono::seconds crossSourceWindow{5};
    static constexpr std::chrono::seconds flushGrace{2};

    using Options = VisitStoreOptions;

    static std::shared_ptr<VisitStore> make(VisitStorage storage, filekitcore::FSPath home,
                                            filekitcore::Clock& saveClock, filekitcore::MainQueue& main,
                                            Options options = {});
    ~VisitStore();
    VisitStore(const VisitStore&) = delete;
    VisitStore& operator=(const VisitStore&) = delete;

    bool isEnabled() const { return isEnabled_; }
    // Switching off wipes the history and deletes the file.
    void setEnabled(bool enabled);

    // Counts the pane's navigation to other folders from now on.
    void attach(PaneStore& pane);
    // The location observer that attach installs, starting from the folder the pane shows (none
    // for a result list or a comparison). It holds the store weakly.
    std::function<void(const LocationChange&)> paneObserver(std::optional<filekitcore::FSPath> shown);

    // Counts one visit of a folder when it qualifies.
    void record(const filekitcore::FSPath& path, VisitSource source);
    // Reads the file once per run; `done` runs on the main thread when the load has finished.
    void load(std::function<void()> done = {});
    // The strongest visits first, at most `limit`.
    std::vector<Visit> ranked(int limit) const;
    // The strength of a folder now; 0 when it is not in the history.
    double strength(const std::string& path) const;
    void remove(const std::string& path);
    // Wipes the history and deletes the file.
    void forget();
    // Writes outstanding changes and waits for the load and the writes, at most flushGrace;
    // `done` runs on the main thread.
    void flush(std::function<void()> done);

    // The key of a local absolute folder: "/" and its components joined by "/".
    static std::string key(const filekitcore::FSPath& path);
    // The weight of a visit of this age: 4 below an hour, 2 below a day, 1 below a week, else 0.25.
    static double weight(std::chrono::duration<double> age);
    // The user's private folders below `home`, whose real locations are never recorded either.
    static std::vector<std::string> privateFolders(const filekitcore::FSPath& home);
    // Whether a path may be recorded, given the folded real locations of the private folders.
    static bool isRecordable(const filekitcore::FSPath& path, const std::vector<filekitcore::FSPath>& secretRoots);

private:
    struct State;
    VisitStore(VisitStorage storage, filekitcore::FSPath home, filekitcore::Clock& saveClock,
               filekitcore::MainQueue& main, Options options);

    void wipe();
    void performLoad();
    void rootsResolved(const std::vector<std::string>& resolved);
    void fileRead(std::int64_t generation, VisitStorage::ReadResult result);
    void finishLoad();
    void merge(std::vector<Visit> visits);
    bool trimToCapacity(const std::string* keeping);
    void scheduleSave();
    void cancelSaveTimer();
    void writeNow();
    void enqueue(std::function<std::expected<void, filekitcore::AnyError>(const VisitStorage&)> operation,
                 std::function<void()> onFailure);
    void afterWrites(std::function<void()> then);
    void writeAndSettle(std::function<void()> then);

    std::unique_ptr<State> state_;
    bool isEnabled_ = true;
};

}  // namespace zorvik::commands
