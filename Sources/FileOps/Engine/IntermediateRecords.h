#pragma once
// The ledger lines of a rename job's steps into intermediate names, written ahead in groups: the
// step that finds its name unrecorded records it together with the next unrecorded steps of the
// job in one file and one flush, so every line is durable before its rename, and the steps after
// it rename without waiting for a flush of their own. A line recorded for a step that never ran
// names an intermediate that never existed, which a sweep passes over. A group's file goes when
// every entry that took one of its names has left it again.

#include "FileKitCore/FileSystem.h"
#include "FileKitCore/Paths/EntryIdentity.h"
#include "FileKitCore/Paths/FSPath.h"
#include "FileKitCore/Paths/FileItem.h"
#include "FileOps/Leftovers/LedgerLine.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

namespace zorvik::fileops {

class LeftoverLedger;

class IntermediateRecords {
public:
    struct Step {
        filekitcore::FSPath source;
        filekitcore::FSPath intermediate;
    };
    static constexpr std::size_t defaultGroupSize = 512;
    // How a job's records travel in its rows' TaskContext.
    struct Binding {
        std::shared_ptr<IntermediateRecords> records;
    };
    // The records bound in the calling thread's current task context, or null.
    static std::shared_ptr<IntermediateRecords> current();

    // The steps in the order the job runs them.
    IntermediateRecords(std::shared_ptr<LeftoverLedger> ledger, std::vector<Step> steps,
                        std::size_t groupSize = defaultGroupSize);
    IntermediateRecords(const IntermediateRecords&) = delete;
    IntermediateRecords& operator=(const IntermediateRecords&) = delete;
    // Deletes the files whose every entry has left its intermediate name (or never took it).
    ~IntermediateRecords();

    // Before the entry at `source` takes the name `intermediate`: true when a flushed line of a
    // group records it with the entry's identity as it is now; false when the step is not one of
    // the job's (or its entry changed since its group was written): then the caller records it.
    bool claim(const filekitcore::FSPath& intermediate, const filekitcore::FSPath& source, filekitcore::FileSystem& fs);
    // The same with the entry at `source` as the caller has just read it.
    bool claim(const filekitcore::FSPath& intermediate, const filekitcore::FSPath& source,
               const filekitcore::FileItem& current, filekitcore::FileSystem& fs);
    // The entry has left the intermediate name, or never took it. False when the name is not a
    // claimed step of this job.
    bool release(const filekitcore::FSPath& intermediate);

private:
    enum class State { unrecorded, recorded, claimed, released };
    struct Member {
        Step step;
        State state = State::unrecorded;
        std::optional<filekitcore::EntryIdentity> identity;
        std::size_t group = 0;
    };
    struct Group {
        EntryRecord record;
        std::size_t claimed = 0;      // members under their intermediate name now
        std::size_t unsettled = 0;    // members not yet released
        bool removed = false;
    };

    void recordFrom(std::size_t first, filekitcore::FileSystem& fs);
    void removeIfSettled(Group& group);

    const std::shared_ptr<LeftoverLedger> ledger_;
    const std::size_t groupSize_;
    std::mutex lock_;
    std::vector<Member> members_;
    std::unordered_map<filekitcore::FSPath, std::size_t> byIntermediate_;
    std::vector<Group> groups_;
};

}  // namespace zorvik::fileops
