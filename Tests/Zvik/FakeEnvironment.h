#pragma once
// A ZvikEnvironment of fakes over a temporary installed layout: <temp>/prefix/bin/zvik (an empty
// file, so that realpath finds it) with its app-info.json, a lists folder, a manual clock, captured
// output and an open call whose answer the test decides.

#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/Concurrency/OneShot.h"
#include "Platform/TempFolder.h"
#include "Zvik/ZvikEnvironment.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace zorvik::zvik::testing {

// What the open call saw, and how it answers. Shared with the open thread, which may outlive a run.
struct OpenLog {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::vector<std::string>> requests;
    std::vector<std::string> targets;
    int finished = 0;
    // The answer: none accepts; the open call waits for `release` first when `hold` is set.
    std::optional<std::string> error;
    bool hold = false;
    filekitcore::OneShot<bool> release;

    void record(const std::vector<std::string>& urls, const std::string& target) {
        std::lock_guard lock(mutex);
        requests.push_back(urls);
        targets.push_back(target);
        changed.notify_all();
    }
    void markFinished() {
        std::lock_guard lock(mutex);
        ++finished;
        changed.notify_all();
    }
    // Bounded wait for `count` open calls to have been made.
    bool waitRequests(std::size_t count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return requests.size() >= count; });
    }
    // Bounded wait for the open threads started so far to have ended.
    bool waitFinished(int count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), [&] { return finished >= count; });
    }
};

class FakeWorld {
public:
    FakeWorld() {
        prefix = temp.path() / "prefix";
        std::filesystem::create_directories(prefix / "bin");
        std::filesystem::create_directories(prefix / "share/zorvik");
        std::ofstream(prefix / "bin/zvik").put('\n');
        writeAppInfo(R"({"identifier": "quintaris.zorvik", "shortVersion": "2.1", "build": "245"})");
        lists = (temp.path() / "data/Zorvik/lists").string();
        work = temp.path() / "work";
        std::filesystem::create_directories(work);
        executable = (prefix / "bin/zvik").string();
    }
    ~FakeWorld() {
        openLog->release.resume(true);
        if (stdinFd >= 0) ::close(stdinFd);
    }

    void writeAppInfo(const std::string& json) { std::ofstream(prefix / "share/zorvik/app-info.json") << json; }

    // Standard input as a pipe holding `bytes` (small enough for the pipe's buffer), already closed.
    void pipeInput(const std::string& bytes) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        ASSERT_EQ(::write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        ::close(fds[1]);
        stdinFd = fds[0];
        stdinMode = S_IFIFO | 0600;
    }

    ZvikEnvironment environment() {
        ZvikEnvironment e;
        e.executablePath = [this] { return executable; };
        e.pwd = [this] { return pwd; };
        e.physicalDirectory = [this] { return physical; };
        e.sameFile = &ZvikEnvironment::liveSameFile;
        e.stdinMode = [this] { return stdinMode; };
        e.standardInput = [this] { return stdinFd; };
        e.listsFolder = [this](const std::string& identifier) -> std::optional<std::string> {
            listsAskedFor.push_back(identifier);
            return lists;
        };
        e.readAppInfo = &ZvikEnvironment::liveReadAppInfo;
        e.runningInstances = [this](const std::string& identifier) {
            instancesAskedFor.push_back(identifier);
            return instances;
        };
        e.open = [log = openLog](const std::vector<std::string>& urls, const std::function<std::string()>& application) {
            log->record(urls, application());
            std::optional<std::string> answer;
            {
                std::lock_guard lock(log->mutex);
                answer = log->error;
            }
            if (log->hold) log->release.wait();
            log->markFinished();
            return answer;
        };
        e.clock = &clock;
        e.preferredLanguage = [this] { return language; };
        e.standardOutput = [this](std::string_view text) { out.emplace_back(text); };
        e.standardError = [this](std::string_view text) {
            err.emplace_back(text);
            if (onError) onError();
        };
        return e;
    }

    platform::testing::TempFolder temp;
    std::filesystem::path prefix;
    std::filesystem::path work;
    std::string lists;
    std::optional<std::string> executable;
    std::optional<std::string> pwd;
    std::optional<std::string> physical;
    std::optional<std::uint32_t> stdinMode = S_IFCHR | 0620;  // a terminal
    int stdinFd = -1;
    std::vector<ZvikInstance> instances;
    std::optional<std::string> language;
    std::vector<std::string> out;
    std::vector<std::string> err;
    std::function<void()> onError;
    std::vector<std::string> listsAskedFor;
    std::vector<std::string> instancesAskedFor;
    filekitcore::ManualClock clock;
    std::shared_ptr<OpenLog> openLog = std::make_shared<OpenLog>();
};

}  // namespace zorvik::zvik::testing
