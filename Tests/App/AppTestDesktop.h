#pragma once
// The temporary desktop the application's tests run on (made by the test main before anything
// reads the XDG folders), and the calls its recording applications received.

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace zorvik::apptests {

const std::filesystem::path& desktopRoot();
void setDesktopRoot(std::filesystem::path root);

// One run of a recording application: its tag ("editor", "viewer") and its further arguments.
struct RecordedCall {
    std::vector<std::string> arguments;
};

// Waits (bounded) until `count` calls have been recorded since the last clearCalls(), and returns
// all recorded so far.
std::vector<RecordedCall> waitForCalls(std::size_t count, std::chrono::seconds limit = std::chrono::seconds(20));
void clearCalls();
std::vector<RecordedCall> readRecordedCalls();
std::filesystem::path& desktopRootStorage();

}  // namespace zorvik::apptests
