#pragma once
// The folder comparison engine: one run compares two roots (local folders, server folders,
// archives, in any mix), walking both trees depth first, and streams rows, progress and one end
// event to its caller. Also the time rule of a comparison, which decides whether two
// modification times count as the same.

#include "Commands/CompareEngine/CompareWalk.h"
#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/TimestampRule.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

namespace zorvik::filekitcore {
class FSPath;
class FileSystem;
}  // namespace zorvik::filekitcore

namespace zorvik::commands {

class ArchiveCompareSupport;
class VolumeResolver;

class FolderComparer {
public:
    // How long the volume resolver may take for one root before the local rule is taken.
    static constexpr std::chrono::seconds volumeAnswerLimit{5};
    // Rows per batch event.
    static constexpr std::size_t batchSize = 500;
    // Stalled listings a walk tolerates; one more stops it.
    static constexpr std::int64_t maxPendingTimeouts = 16;
    // Content reads in flight at once on one server connection, one archive, or all local disks.
    static constexpr int maxReadsPerServer = 4;
    static constexpr int maxLocalReads = 4;
    // Pairs of files listed at most this large are read whole, one side after the other, on the
    // reading thread where the file system can (filekitcore::DirectReading).
    static constexpr std::int64_t directPairLimit = 1024 * 1024;

    struct RunSetup {
        std::shared_ptr<filekitcore::FileSystem> via;  // kept alive by readers that outlive the run
        VolumeResolver* volumes = nullptr;
        filekitcore::ClockDuration listTimeout = std::chrono::seconds(5);
        filekitcore::ClockDuration progressInterval = std::chrono::milliseconds(100);
        filekitcore::Clock* clock = nullptr;  // none: the continuous clock
        std::vector<filekitcore::FSPath> cloudRoots;
        ArchiveCompareSupport* archive = nullptr;
    };

    // What the compare store runs with: 5 s per listing (the search's), progress every 0.1 s, the
    // continuous clock and the search's cloud roots.
    static RunSetup defaultSetup(std::shared_ptr<filekitcore::FileSystem> via, VolumeResolver* volumes,
                                 ArchiveCompareSupport* archive);

    // Compares `left` with `right`, blocking the calling thread; its TaskContext cancels the run.
    // The rows, progress and the one end event go to `emit`, on this thread and before the call
    // returns. Fails with a CompareError when a root cannot be compared (no end event then, except
    // none at all), with a CancellationError after the end event of a cancelled run, and with
    // whatever else stopped the walk.
    static std::expected<void, filekitcore::AnyError> run(const filekitcore::FSPath& left,
                                                          const filekitcore::FSPath& right,
                                                          const CompareOptions& options, const RunSetup& setup,
                                                          const CompareEmit& emit);

    // One side's listing under a deadline on `clock`: `absent` without a path, `failed(noAnswer,
    // ETIMEDOUT)` when the deadline passes first (the listing then counts in `pending` until its
    // reader returns), `cancelled` when the calling thread's context stops first. The reader runs
    // on a thread of its own, in the calling thread's request lane.
    static ListOutcome list(const std::optional<filekitcore::FSPath>& path,
                            const std::shared_ptr<filekitcore::FileSystem>& fs, filekitcore::ClockDuration timeout,
                            filekitcore::Clock& clock, const std::shared_ptr<PendingListings>& pending);
    // Both sides of a folder pair at the same time, under one deadline.
    static std::pair<ListOutcome, ListOutcome> listBoth(const std::optional<filekitcore::FSPath>& left,
                                                        const std::optional<filekitcore::FSPath>& right,
                                                        const std::shared_ptr<filekitcore::FileSystem>& fs,
                                                        filekitcore::ClockDuration timeout, filekitcore::Clock& clock,
                                                        const std::shared_ptr<PendingListings>& pending);
    // The complete listing of one folder on the calling thread, names that are no single path
    // component dropped and counted.
    static ListOutcome readListing(const filekitcore::FSPath& folder, filekitcore::FileSystem& fs);
    // The verdict on one content job; every failure becomes a verdict.
    static ContentVerdict readPair(const ContentJob& job, filekitcore::FileSystem& fs, ByteTally& tally,
                                   ArchiveCompareSupport* archive);

    // A 2-second window when either root is on a server or inside an archive; for two local
    // roots `coarse` when either lies on a FAT file system (the left one asked first, the right
    // one only when the left is not), else `compareLocal`, which is also the answer without a
    // resolver, when the resolver does not answer in time, and when `stop` is requested.
    // Blocks while the resolver answers: never call it on the main thread.
    static filekitcore::TimestampRule timestampRule(const filekitcore::FSPath& left, const filekitcore::FSPath& right,
                                                    VolumeResolver* volumes, std::stop_token stop);
};

}  // namespace zorvik::commands
