#include "FileOps/FileOpsLog.h"

#include "Platform/Log.h"

namespace zorvik::fileops {

const platform::Log& FileOpsLog::preflight() {
    static const platform::Log log(subsystem, "preflight");
    return log;
}

const platform::Log& FileOpsLog::planner() {
    static const platform::Log log(subsystem, "planner");
    return log;
}

const platform::Log& FileOpsLog::queue() {
    static const platform::Log log(subsystem, "queue");
    return log;
}

const platform::Log& FileOpsLog::undo() {
    static const platform::Log log(subsystem, "undo");
    return log;
}

const platform::Log& FileOpsLog::commit() {
    static const platform::Log log(subsystem, "commit");
    return log;
}

}  // namespace zorvik::fileops
