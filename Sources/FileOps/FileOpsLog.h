#pragma once
// The loggers of the file operations: subsystem "quintaris.zorvik.fileops", one category each.
// Each is made on first use.

namespace zorvik::platform {
class Log;
}

namespace zorvik::fileops::FileOpsLog {

inline constexpr const char* subsystem = "quintaris.zorvik.fileops";

const platform::Log& preflight();
const platform::Log& planner();
const platform::Log& queue();
const platform::Log& undo();
const platform::Log& commit();

}  // namespace zorvik::fileops::FileOpsLog
