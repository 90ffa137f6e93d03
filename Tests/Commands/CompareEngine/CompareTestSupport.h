#pragma once
// What the folder comparer's tests share: a recorder of the events of a run, a run on a thread of
// its own under a context the test can stop, and items for scripted listings.

#include "Commands/CompareEngine/FolderComparer.h"
#include "FileKitCore/Concurrency/Deadline.h"
#include "FileKitCore/Concurrency/TaskContext.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zorvik::testsupport::compare {

using namespace zorvik::commands;
using filekitcore::AnyError;
using filekitcore::FileID;
using filekitcore::FileItem;
using filekitcore::FileKind;
using filekitcore::FSPath;
using filekitcore::TaskContext;

class EventRecorder {
public:
    CompareEmit emit() {
        return [this](const CompareEvent& e) {
            std::lock_guard lock(mutex_);
            events_.push_back(e);
            changed_.notify_all();
        };
    }
    std::vector<CompareEvent> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::vector<CompareRow> rows() const {
        std::vector<CompareRow> all;
        for (const CompareEvent& e : events()) {
            if (const auto* r = std::get_if<CompareEvent::Rows>(&e.value)) all.insert(all.end(), r->rows.begin(), r->rows.end());
        }
        return all;
    }
    // Rows by their relative path joined with "/" (variant 0 only).
    std::map<std::string, CompareRow> byPath() const {
        std::map<std::string, CompareRow> map;
        for (const CompareRow& row : rows()) {
            if (row.id.variant != 0) continue;
            std::string key;
            for (const std::string& c : row.relativePath) key += (key.empty() ? "" : "/") + c;
            map.emplace(key, row);
        }
        return map;
    }
    std::vector<std::size_t> batchSizes() const {
        std::vector<std::size_t> sizes;
        for (const CompareEvent& e : events()) {
            if (const auto* r = std::get_if<CompareEvent::Rows>(&e.value)) sizes.push_back(r->rows.size());
        }
        return sizes;
    }
    std::vector<CompareEvent::Progress> progress() const {
        std::vector<CompareEvent::Progress> all;
        for (const CompareEvent& e : events()) {
            if (const auto* p = std::get_if<CompareEvent::Progress>(&e.value)) all.push_back(*p);
        }
        return all;
    }
    std::vector<CompareEvent::End> ends() const {
        std::vector<CompareEvent::End> all;
        for (const CompareEvent& e : events()) {
            if (const auto* p = std::get_if<CompareEvent::End>(&e.value)) all.push_back(*p);
        }
        return all;
    }
    // Waits (bounded) until the number of progress events reaches `n`.
    bool waitForProgress(std::size_t n) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] {
            std::size_t count = 0;
            for (const CompareEvent& e : events_) count += std::holds_alternative<CompareEvent::Progress>(e.value);
            return count >= n;
        });
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<CompareEvent> events_;
};

// One run on a thread of its own.
class RunningCompare {
public:
    RunningCompare(FSPath left, FSPath right, CompareOptions options, FolderComparer::RunSetup setup,
                   EventRecorder& recorder, TaskContext context = TaskContext::makeRoot())
        : context_(context) {
        thread_ = std::thread([=, this, emit = recorder.emit()] {
            TaskContext::Scope scope(context);
            auto r = FolderComparer::run(left, right, options, setup, emit);
            std::lock_guard lock(mutex_);
            result_ = std::move(r);
            done_.notify_all();
        });
    }
    ~RunningCompare() {
        if (thread_.joinable()) thread_.join();
    }
    void cancel() { context_.requestStop(); }
    std::expected<void, AnyError> result() {
        if (thread_.joinable()) thread_.join();
        std::lock_guard lock(mutex_);
        return result_.value_or(std::unexpected(AnyError(filekitcore::PosixError(EIO))));
    }

private:
    TaskContext context_;
    std::mutex mutex_;
    std::condition_variable done_;
    std::optional<std::expected<void, AnyError>> result_;
    std::thread thread_;
};

inline std::optional<CompareError> compareError(const std::expected<void, AnyError>& r) {
    if (r || !r.error().is<CompareError>()) return std::nullopt;
    return *r.error().as<CompareError>();
}

inline FileItem folderItem(std::string name, std::uint64_t ino) {
    FileItem item;
    item.id = FileID::inode(1, ino);
    item.name = std::move(name);
    item.kind = FileKind::directory;
    return item;
}

inline FileItem fileItem(std::string name, std::int64_t size, std::uint64_t ino) {
    FileItem item;
    item.id = FileID::inode(1, ino);
    item.name = std::move(name);
    item.kind = FileKind::file;
    item.logicalSize = size;
    item.modified = {1'700'000'000, 0};
    return item;
}

// Readers of timed-out listings must be gone before a test ends.
inline void expectNoStalledReaders() {
    EXPECT_TRUE(filekitcore::waitForAbandonedDeadlineThreads(0, std::chrono::seconds(20)));
}

}  // namespace zorvik::testsupport::compare
