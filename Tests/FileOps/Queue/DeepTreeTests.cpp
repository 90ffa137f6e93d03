// A tree deeper than the longest path the system takes whole (PATH_MAX), moved and copied through
// the real planner and queue: the move within one volume is one rename of the top folder, and the
// copy reaches every level relative to the folders it holds open.

#include "FileKitCore/Operations/EntryState.h"
#include "FileOps/Engine/EngineFixture.h"
#include "FileOps/Planning/ConflictLedger.h"
#include "FileOps/Planning/Planner.h"
#include "FileOps/Queue/FileOperationQueue.h"
#include "LocalFS/LocalFS.h"
#include "Platform/TempFolder.h"
#include "VolumeTopology/VolumeTopologyCache.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zorvik::fileops::testing {
namespace ZORVIK_UNITY_ID {

using namespace filekitcore;
namespace stdfs = std::filesystem;

constexpr int levels = 20;
// 20 names of 250 bytes: every path below the tenth level or so is longer than PATH_MAX.
std::string levelName(int level) { return std::string(247, 'a' + level % 26) + std::to_string(100 + level); }

// The folder `levels` deep under `top` in `parent`, walked relative to open folders; -1 when a
// level is missing.
int openDeep(int parent, const std::string& top) {
    int fd = ::openat(parent, top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (int level = 0; fd >= 0 && level < levels; ++level) {
        const int next = ::openat(fd, levelName(level).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = next;
    }
    return fd;
}

std::optional<std::string> readAt(int dirfd, const char* name) {
    const int fd = ::openat(dirfd, name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string bytes(64, '\0');
    const auto n = ::read(fd, bytes.data(), bytes.size());
    ::close(fd);
    if (n < 0) return std::nullopt;
    bytes.resize(static_cast<std::size_t>(n));
    return bytes;
}

// src/top with a file at the top and one at the bottom, each level made relative to the one above.
void makeDeepTree(const stdfs::path& src) {
    stdfs::create_directories(src / "top");
    int fd = ::open((src / "top").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (int level = 0; level < levels; ++level) {
        ASSERT_EQ(::mkdirat(fd, levelName(level).c_str(), 0755), 0);
        const int next = ::openat(fd, levelName(level).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        ASSERT_GE(next, 0);
        fd = next;
    }
    const int file = ::openat(fd, "bottom.txt", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ::close(fd);
    ASSERT_GE(file, 0);
    ASSERT_EQ(::write(file, "deep", 4), 4);
    ::close(file);
    const int near = ::open((src / "top" / "near.txt").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ASSERT_GE(near, 0);
    ASSERT_EQ(::write(near, "near", 4), 4);
    ::close(near);
}

// Removes a tree whose paths may be longer than PATH_MAX, relative to open folders.
void removeDeep(int parent, const std::string& name) {
    const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        (void)::unlinkat(parent, name.c_str(), 0);
        return;
    }
    std::vector<std::string> names;
    if (DIR* dir = ::fdopendir(::dup(fd))) {
        while (const dirent* entry = ::readdir(dir))
            if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..") names.emplace_back(entry->d_name);
        ::closedir(dir);
    }
    for (const auto& child : names) removeDeep(fd, child);
    ::close(fd);
    (void)::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

class DeepTree : public ::testing::Test {
protected:
    void SetUp() override {
        makeDeepTree(src());
        stdfs::create_directories(dst());
        const stdfs::path bottom = src() / "top";
        std::size_t length = bottom.string().size();
        for (int level = 0; level < levels; ++level) length += 1 + levelName(level).size();
        ASSERT_GT(length, static_cast<std::size_t>(PATH_MAX));
    }
    void TearDown() override {
        for (const auto& folder : {src(), dst()}) {
            const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            if (fd < 0) continue;
            removeDeep(fd, "top");
            ::close(fd);
        }
    }
    stdfs::path src() const { return work.path() / "src"; }
    stdfs::path dst() const { return work.path() / "dst"; }

    // Plans `operation` of src/top into dst and runs it through the queue.
    void run(OperationKind operation) {
        auto local = std::make_shared<localfs::LocalFS>(std::make_shared<volumetopology::VolumeTopologyCache>());
        auto conflicts = ConflictLedger::make({});
        ASSERT_TRUE(conflicts);
        auto plan = Planner::plan({FSPath::local((src() / "top").string())}, FSPath::local(dst().string()), operation,
                                  *local, "", *conflicts, {}, {}, {});
        ASSERT_TRUE(plan) << plan.error().describe();
        ASSERT_TRUE(plan->isFullyResolved()) << ::testing::PrintToString(plan->report.conflicts);
        rows = plan->entries.size();
        FileOperationQueue::Settings settings;
        settings.leftovers = ledger.ledger;
        auto queue = FileOperationQueue::make(std::move(settings));
        const JobID id = queue->submit(std::move(*plan), local, {}, UndoPolicy::capture());
        state = queue->awaitCompletion(id);
        summary = queue->summary(id);
        if (auto journal = queue->journal(id))
            for (const auto& row : journal->results) {
                if (row && row->rawErrno)
                    failures += fmt::format("{} errno {}\n", row->target.posix().size(), *row->rawErrno);
                if (row && row->undo) undoSteps.push_back(*row->undo);
            }
        queue.reset();
    }

    platform::testing::TempFolder work;
    LedgerScope ledger;
    std::size_t rows = 0;
    std::optional<JobState> state;
    std::optional<JobSummary> summary;
    std::string failures;  // the path length and errno of each row that failed on one
    std::vector<UndoStep> undoSteps;
};

TEST_F(DeepTree, AMoveWithinTheVolumeIsOneRenameOfTheTopFolder) {
    struct stat before {};
    ASSERT_EQ(::stat((src() / "top").c_str(), &before), 0);
    run(OperationKind::move);
    if (HasFatalFailure()) return;
    EXPECT_EQ(rows, 1u);
    ASSERT_TRUE(summary);
    EXPECT_TRUE(summary->loud.empty()) << failures;
    EXPECT_EQ(summary->done, 1u);
    EXPECT_EQ(state, JobState::completed);
    struct stat after {};
    ASSERT_EQ(::stat((dst() / "top").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);  // the folder itself, not a copy of it
    EXPECT_FALSE(stdfs::exists(src() / "top"));
    // Undone in one rename back.
    ASSERT_EQ(undoSteps.size(), 1u);
    const auto* back = std::get_if<UndoStep::MoveBack>(&undoSteps.front().value);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->from, FSPath::local((dst() / "top").string()));
    EXPECT_EQ(back->to, FSPath::local((src() / "top").string()));
    const int dstFD = ::open(dst().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int deep = openDeep(dstFD, "top");
    ::close(dstFD);
    ASSERT_GE(deep, 0);
    EXPECT_EQ(readAt(deep, "bottom.txt"), "deep");
    ::close(deep);
}

TEST_F(DeepTree, ACopyReachesEveryLevel) {
    run(OperationKind::copy);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(summary);
    EXPECT_TRUE(summary->loud.empty()) << failures;
    EXPECT_EQ(state, JobState::completed);
    const int top = ::open((dst() / "top").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    EXPECT_EQ(readAt(top, "near.txt"), "near");
    if (top >= 0) ::close(top);
    for (const auto& folder : {src(), dst()}) {
        SCOPED_TRACE(folder.string());
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const int deep = openDeep(fd, "top");
        ::close(fd);
        ASSERT_GE(deep, 0);
        EXPECT_EQ(readAt(deep, "bottom.txt"), "deep");
        ::close(deep);
    }
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::fileops::testing
