#pragma once
// What the summary sheet at the end of a job shows: the headline, count lines and notes, the
// groups of affected paths, the conflicts of the whole operation, the protocol with one row per
// planned entry, and whether retrying the failed rows is offered. Built once from the job's
// summary and, while the queue still has it, its journal; a plain value afterwards.

#include "FileOps/Engine/JobID.h"
#include "FileOps/Planning/OperationPlan.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace zorvik::fileops {
struct JobSummary;
struct Journal;
}

namespace zorvik::commands {

struct SummarySheetModel {
    struct Group {
        std::size_t id = 0;  // loud groups count from 0, quiet ones continue after them
        std::string title;
        std::size_t count = 0;
        std::vector<std::string> sources;    // the displayed paths
        bool isLoud = false;
        std::vector<std::string> secondary;  // shown beside `sources`, parallel to them, or empty
        bool isRetryable = false;            // the group's rows failed
        bool operator==(const Group&) const = default;
    };

    struct ProtocolRow {
        std::size_t id = 0;  // the entry's position in the plan
        std::string source;
        std::string target;
        std::string state;
        std::string detail;   // error, cause and undo notes, possibly empty
        std::string bytes;    // bytes transferred, or empty
        std::string changed;  // what a sync row changed in the target, or empty
        bool sourceIsSecondary = false;
        bool operator==(const ProtocolRow&) const = default;
    };

    fileops::JobID job;
    std::string title;
    fileops::OperationKind operation = fileops::OperationKind::copy;
    std::string headline;
    std::vector<std::string> lines;  // count lines, then the notes
    std::vector<Group> loud;
    std::vector<Group> quiet;
    std::vector<std::string> operationWide;
    bool canRetry = false;
    // The sheet shows the warning mark, not the success mark: loud groups, conflicts of the
    // whole operation, or rows that were cancelled.
    bool warns = false;
    std::size_t quietTotal = 0;
    std::vector<ProtocolRow> protocolRows;

    SummarySheetModel(fileops::JobID job, std::string title, const fileops::JobSummary& summary,
                      const fileops::Journal* journal);

    bool operator==(const SummarySheetModel&) const = default;
};

}  // namespace zorvik::commands
