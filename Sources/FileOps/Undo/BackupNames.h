#pragma once
// The backup names of a job's overwrites, recorded ahead in groups: the row that first asks for
// one records the names of the next rows of the job that have none in one ledger file with one
// flush, so that the place of every backup is durably recorded before the rename that makes it
// the only copy of what was overwritten, and the rows after it take their names without waiting
// for a flush of their own. A name never taken names a backup that never existed, which a sweep
// passes over; its line is let go when the job ends.

#include "FileKitCore/Paths/FSPath.h"
#include "FileOps/Leftovers/VolumeKey.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

namespace zorvik::fileops {

class LeftoverLedger;

class BackupNames {
public:
    static constexpr std::size_t defaultGroupSize = 64;
    // How a job's names travel in its rows' TaskContext.
    struct Binding {
        std::shared_ptr<BackupNames> names;
    };
    // The names bound in the calling thread's current task context, or null.
    static std::shared_ptr<BackupNames> current();

    // The files the job overwrites, in the order it runs them (a file named twice counts once).
    BackupNames(std::shared_ptr<LeftoverLedger> ledger, const std::vector<filekitcore::FSPath>& files,
                std::size_t groupSize = defaultGroupSize);
    BackupNames(const BackupNames&) = delete;
    BackupNames& operator=(const BackupNames&) = delete;
    // Lets go of the lines of names never taken.
    ~BackupNames();

    // The name the backup of `file` is to take, with the volume key it was recorded under.
    struct Taken {
        filekitcore::FSPath name;
        VolumeKey location;
    };
    // The name of the backup of `file`, once its place is recorded and flushed; none when the
    // file is not one of the job's, its name was taken before, or its group could not be
    // recorded: then the caller names and records the backup itself.
    std::optional<Taken> take(const filekitcore::FSPath& file);

private:
    enum class State { unrecorded, recorded, taken, unrecordable };
    struct Member {
        filekitcore::FSPath file;
        State state = State::unrecorded;
        std::optional<Taken> taken;  // once recorded
    };

    void recordFrom(std::size_t first);

    const std::shared_ptr<LeftoverLedger> ledger_;
    const std::size_t groupSize_;
    std::mutex lock_;
    std::vector<Member> members_;
    std::unordered_map<filekitcore::FSPath, std::size_t> byFile_;
};

}  // namespace zorvik::fileops
