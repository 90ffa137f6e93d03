#pragma once
// What the application's tests share: the temporary desktop they run on (made by the test main before anything
// reads the XDG folders), the calls its recording applications received, and waiting for answers.

#include "FileKitCore/Concurrency/MainQueue.h"
#include "Platform/Environment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace zorvik::app {
class AppDelegate;
}  // namespace zorvik::app

namespace zorvik::apptests {

const std::filesystem::path& desktopRoot();
void setDesktopRoot(std::filesystem::path root);

// A temporary folder under /tmp with a home and a private runtime folder in it, and the variables
// that name the home and the XDG folders there. The caller removes `root`.
struct TemporaryHome {
    std::filesystem::path root, home;
    std::vector<std::pair<std::string, std::string>> variables;
};
TemporaryHome makeTemporaryHome(const std::string& prefix);
// Looks names up in `variables`, which must outlive the function.
platform::EnvLookup environmentOf(const std::vector<std::pair<std::string, std::string>>& variables);
// HOME as `home` and the XDG configuration, data and cache folders under `root`; nothing else.
platform::EnvLookup homeEnvironment(const std::filesystem::path& root, const std::filesystem::path& home);

// Runs the Qt event loop until `done` holds, for at most `limit`; whether it holds.
bool eventsUntil(const std::function<bool()>& done, std::chrono::seconds limit);
// Folder resolutions of the panes run on a shared pool and answer through the test's main queue:
// waits (at most `limit`) until both panes' have settled, before that queue goes away.
void settleResolutions(const app::AppDelegate& delegate, std::chrono::seconds limit);
// Ends the application of a test before the test's main queue goes: the delegate leaves its window
// to the end of the process, so the window and what it holds (the server connections, the mount
// table's observers) are deleted here, and with them what they left to a later deletion.
void endApplication(std::unique_ptr<app::AppDelegate>& delegate);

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

// Runs the manual main queue until the answer is there; bounded.
template <class T>
T await(filekitcore::ManualMainQueue& queue, std::optional<T>& answer) {
    for (int i = 0; i < 600 && !answer; ++i) {
        queue.waitForWork(std::chrono::milliseconds(100));
        queue.drain();
    }
    EXPECT_TRUE(answer.has_value());
    return answer.value_or(T{});
}

}  // namespace zorvik::apptests
