#pragma once
// The questions and checks of the operation runner before a job is submitted: too little space,
// a copy out of archives, a server end, the answers not to offer, a move between endpoints, a
// retry into a write-protected tab and the notice that the application is quitting.
//
// All run on the main thread; those that ask answer through their callback on the main thread,
// and not at all once the store is gone.

#include "Commands/Jobs/RunnerWorkspace.h"
#include "FileKitCore/Operations/ConflictKind.h"
#include "FileKitCore/Operations/Verdict.h"
#include "FileKitCore/Paths/FSPath.h"

#include <cstdint>
#include <functional>
#include <unordered_map>
#include <vector>

namespace zorvik::commands {

struct ConfirmRequest;
class VolumeResolver;

namespace OperationRunner {

using Withheld = std::unordered_map<filekitcore::ConflictKind, std::vector<filekitcore::Verdict>>;

// "Zu wenig Platz auf …" with the needed and free byte texts.
ConfirmRequest spaceRequest(std::int64_t required, std::int64_t availableBytes, const filekitcore::FSPath& targetParent);
// True to go on although the target volume seems too small.
void askForSpace(const RunnerEnvironment& env, std::int64_t required, std::int64_t availableBytes,
                 const filekitcore::FSPath& targetParent, std::function<void(bool)> done);

// What a copy out of archives is expected to write: the declared bytes, the estimate for entries
// without a declared size, and the reserve that must stay free but is not shown.
struct ArchiveSpaceNeed {
    std::int64_t declaredBytes = 0;
    std::int64_t estimatedUnknownBytes = 0;
    std::int64_t reserveBytes = 0;
};
// True at once when the need is nothing or fits into the target volume's free space less what
// running jobs booked there (local targets); true when the free space cannot be read; else asks.
void confirmArchiveSpace(const RunnerEnvironment& env, const ArchiveSpaceNeed& need,
                         const filekitcore::FSPath& targetParent, std::function<void(bool)> done);

// True when the target, a source or a source's folder lies on a server or a network volume, or a
// network volume is mounted below a local source. A failed answer counts as a server end.
void involvesServerEnd(const std::vector<filekitcore::FSPath>& sources, const filekitcore::FSPath& targetParent,
                       const std::shared_ptr<VolumeResolver>& volumes, std::function<void(bool)> done);
// The same in two halves: the paths to ask about, gathered on any thread (for many thousand
// sources, away from the main thread), then the question itself.
struct ServerEndQuestion {
    bool serverPath = false;                    // a path lies on a server: the answer is yes
    std::vector<filekitcore::FSPath> localSources;
    std::vector<filekitcore::FSPath> folders;  // each once, first seen first
};
ServerEndQuestion serverEndQuestion(const std::vector<filekitcore::FSPath>& sources,
                                    const filekitcore::FSPath& targetParent);
void askServerEnd(ServerEndQuestion question, const std::shared_ptr<VolumeResolver>& volumes,
                  std::function<void(bool)> done);

// The verdicts not to offer, per conflict kind.
Withheld withheldVerdicts(bool atomicReplace, bool identicalCountsAsSameFile);

// True to move although the move cannot be undone.
void confirmCrossEndpointMove(const RunnerEnvironment& env, std::function<void(bool)> done);

// While the store quits: "Zorvik wird beendet." (ECANCELED), then `done` once dismissed.
// Otherwise `done` at once.
void reportShutdownGate(const RunnerEnvironment& env, std::function<void()> done);

}  // namespace OperationRunner
}  // namespace zorvik::commands
