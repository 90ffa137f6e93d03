#pragma once
// What the job queue popover asks its owner to do with a job. The owner (the toolbar) cancels
// through the queue, removes a finished job from the list, asks a job's open questions or shows
// its summary.

#include "FileOps/Engine/JobID.h"

#include <functional>

namespace zorvik::appshell {

struct QueuePopoverActions {
    std::function<void(fileops::JobID)> cancel;
    std::function<void()> cancelAll;
    std::function<void(fileops::JobID)> dismiss;
    std::function<void(fileops::JobID)> answer;
    std::function<void(fileops::JobID)> showDetails;
};

}  // namespace zorvik::appshell
