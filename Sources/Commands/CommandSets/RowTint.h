#pragma once
// What a command run in the terminal changed in the folders of the panes: a snapshot of a folder
// when the command starts, its comparison with the folder afterwards, and the cycle that tints
// the panes' rows and sums the effect up in the status line.

#include "Commands/CommandEffect.h"
#include "Commands/PaneSide.h"
#include "Commands/TransientStatus.h"
#include "FileKitCore/Paths/FileItem.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <stop_token>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace zorvik::commands {

class PaneStore;
class WorkspaceStore;

namespace CommandEffect {

// Seconds since 1970, as the comparison holds times.
using Date = double;
using Instant = std::chrono::system_clock::time_point;

// A command that ran for less than this many seconds leaves no result line.
inline constexpr double headThreshold = 10.0;

struct Snapshot {
    struct Entry {
        Date mtime = 0;
        std::int64_t size = 0;
        bool operator==(const Entry&) const = default;
    };
    std::string folder;  // the folder's POSIX text
    std::unordered_map<filekitcore::FileID, Entry> entries;
    Instant start;

    static Snapshot capture(std::string folder, const std::vector<filekitcore::FileItem>& items, Instant start);
};

struct Result {
    std::unordered_set<filekitcore::FileID> new_;
    std::unordered_set<filekitcore::FileID> changed;
    std::int64_t removed = 0;

    bool isEmpty() const { return new_.empty() && changed.empty() && removed == 0; }
    bool operator==(const Result&) const = default;
};

Date date(const filekitcore::FileTimestamp& time);
Result compare(const Snapshot& before, const std::vector<filekitcore::FileItem>& after);
// The first word of a command line, without the operator that may end it; none for a blank
// line or one that begins with an operator.
std::optional<std::string> name(std::string_view commandLine);
// "0:59", "59:59", "1:01:01".
std::string durationText(double seconds);

// The active tab's folder as it is listed now; none for a folder that is virtual, remote, in an
// archive or not completely listed.
std::optional<Snapshot> commandSnapshot(const PaneStore& pane, Instant start);
// For the pane the terminal is coupled to: with a preview home, the folder the preview started
// from as it was listed then, while the tab still shows that preview.
std::optional<Snapshot> commandSnapshotOfCouplingSide(const PaneStore& pane, Instant start,
                                                      const std::optional<filekitcore::FSPath>& sourcePreviewHome);

}  // namespace CommandEffect

// One shell tab's runs, from the start of a command to the comparison after its prompt. The
// terminal coupling feeds it the four events; a run whose generation is no longer the newest
// neither tints nor posts. Main thread only.
class CommandEffectCycle : public std::enable_shared_from_this<CommandEffectCycle> {
public:
    struct Inputs {
        // Whether the tab's shell integration reports commands; asked at each start and prompt.
        std::function<bool()> integrationActive = [] { return true; };
        // The side the terminal is coupled to; by default the active one, or the other while the
        // quick view covers the active side.
        std::function<PaneSide()> couplingSide;
        // Where a quick-view preview of the coupled pane started, when it shows one.
        std::function<std::optional<filekitcore::FSPath>()> previewHome;
        // The grace given to a pane watched by change events before its listing is read.
        std::chrono::milliseconds eventGrace{300};
    };

    static std::shared_ptr<CommandEffectCycle> make(std::weak_ptr<WorkspaceStore> store, Inputs inputs);
    ~CommandEffectCycle();
    CommandEffectCycle(const CommandEffectCycle&) = delete;
    CommandEffectCycle& operator=(const CommandEffectCycle&) = delete;

    void commandStarted(CommandEffect::Instant at);
    void commandLine(std::string_view line);
    void commandFinished(std::optional<int> exitStatus, CommandEffect::Instant at);
    void promptReturned();
    // The shell is no longer watched: an open run is dropped and a comparison still waiting
    // neither tints nor posts.
    void abandon();

    std::int64_t generation() const { return generation_; }
    bool hasOpenRun() const { return run_.has_value(); }
    // The tab's result line ("Exit 1 · 0:12"); none after a short run or before the first.
    const std::optional<std::string>& resultLine() const { return resultLine_; }

    // The summary of a comparison; none when there is nothing to say.
    static std::optional<TransientStatus> summary(const std::optional<std::string>& name, std::int64_t added,
                                                  std::int64_t changed, std::int64_t removed,
                                                  std::optional<int> exitStatus);

private:
    struct Run {
        std::int64_t generation = 0;
        CommandEffect::Instant start;
        std::optional<std::string> name;
        bool finished = false;
        std::optional<int> exitStatus;
        CommandEffect::Instant end;
        std::vector<std::pair<PaneSide, CommandEffect::Snapshot>> snapshots;
    };
    struct Comparison;

    CommandEffectCycle(std::weak_ptr<WorkspaceStore> store, Inputs inputs);
    void compare(Run run);

    std::weak_ptr<WorkspaceStore> store_;
    Inputs inputs_;
    std::int64_t generation_ = 0;
    std::optional<Run> run_;
    std::optional<std::string> resultLine_;
    std::stop_source graceStop_;  // ends the grace waits when the cycle goes
};

}  // namespace zorvik::commands
