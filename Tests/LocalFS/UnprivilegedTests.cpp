// Permission denials, seen by an unprivileged user. Run as root, the test runs itself again as
// user 65534 (through setpriv, in a process of its own) and checks that run's verdict.

#include "FileKitCore/Concurrency/TaskContext.h"
#include "FileKitCore/Listing.h"
#include "LocalFS/DirectoryReader.h"
#include "LocalFS/ListingStats.h"
#include "LocalFS/LocalFS.h"
#include "LocalFS/VolumeMemo.h"
#include "LocalFS/Support/ChildProcess.h"
#include "LocalFSTestSupport.h"
#include "Platform/Log.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <vector>

using namespace zorvik::filekitcore;
using namespace zorvik::localfs;
using namespace zorvik::localfs::testing;

namespace ZORVIK_UNITY_ID {

constexpr const char* kFolderVariable = "ZORVIK_LOCALFS_DENIAL_FOLDER";

// Lays out: locked/ (readable, not searchable) with 1500 files; searchOnly/ (searchable, not readable) with "f".
void prepare(const std::filesystem::path& root) {
    ::chmod(root.c_str(), 0755);
    ::mkdir((root / "locked").c_str(), 0755);
    makeFiles(root / "locked", 1500);
    ::chmod((root / "locked").c_str(), 0444);
    ::mkdir((root / "searchOnly").c_str(), 0755);
    writeFile(root / "searchOnly" / "f", "x");
    ::chmod((root / "searchOnly").c_str(), 0111);
}

// The checks, run by an unprivileged user.
void checkDenials(const std::filesystem::path& root) {
    std::mutex linesLock;
    std::vector<std::string> lines;
    zorvik::platform::LogCapture capture([&](const zorvik::platform::LogLine& line) {
        if (line.subsystem != "quintaris.zorvik.localfs" || line.category != "listing") return;
        std::lock_guard guard(linesLock);
        lines.push_back(line.message);
    });

    const FSPath locked = pathOf(root / "locked");
    std::vector<std::string> readingOrder;
    auto pass = DirectoryReader::read(
        locked,
        [&](SkippedEntry entry) {
            readingOrder.push_back(entry.name);
            return true;
        },
        [](FileItem&&) { return true; });
    ASSERT_TRUE(pass);
    ASSERT_EQ(readingOrder.size(), 1500u);

    auto stats = std::make_shared<ListingStats>();
    LocalFS fs(nullptr, 2000, LocalFS::standardFlushInterval, stats);
    auto result = drain(fs.list(locked));
    ASSERT_FALSE(result.error) << result.error->describe();
    EXPECT_TRUE(result.items.empty());
    ASSERT_TRUE(result.end);
    EXPECT_EQ(result.end->skippedCount, 1500);
    ASSERT_EQ(result.end->skipped.size(), 1000u);
    for (std::size_t i = 0; i < 1000; ++i) {
        EXPECT_EQ(result.end->skipped[i].name, readingOrder[i]);
        EXPECT_EQ(result.end->skipped[i].errnoValue, EACCES);
    }
    EXPECT_EQ(stats->entriesSkipped(), 1500);

    {
        std::lock_guard guard(linesLock);
        std::size_t perEntry = 0, totals = 0;
        for (const auto& line : lines) {
            if (line == "uebersprungen: 1500 Eintraege insgesamt, nur die ersten 1000 einzeln geloggt") ++totals;
            else if (line.starts_with("uebersprungen: ") && line.ends_with(" errno=" + std::to_string(EACCES))) ++perEntry;
        }
        EXPECT_EQ(perEntry, 1000u);
        EXPECT_EQ(totals, 1u);
    }

    // A folder that may be searched but not read fails at the folder; one that may be read but
    // not searched fails at the entry.
    auto inSearchOnly = fs.stat(pathOf(root / "searchOnly" / "f"));
    ASSERT_FALSE(inSearchOnly);
    EXPECT_EQ(inSearchOnly.error(), AnyError(DirectoryReaderError::openFailed((root / "searchOnly").string(), EACCES)));
    auto inLocked = fs.stat(pathOf(root / "locked" / "f00000"));
    ASSERT_FALSE(inLocked);
    EXPECT_EQ(inLocked.error(), AnyError(DirectoryReaderError::statFailed((root / "locked" / "f00000").string(), EACCES)));

    // The same within a job, whose memo keeps only granted read access: twice, as a row and a
    // retry of it would ask.
    auto memo = std::make_shared<VolumeMemo>();
    TaskContext::Scope scope(TaskContext::current().withValue(memo));
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(fs.stat(pathOf(root / "searchOnly" / "f")).error(), inSearchOnly.error());
        EXPECT_EQ(fs.stat(pathOf(root / "locked" / "f00000")).error(), inLocked.error());
    }
}

TEST(LocalFSDenial, UnreadableEntriesAndFolders) {
    // The unprivileged run of this same test: it checks and leaves its verdict.
    if (const char* folder = std::getenv(kFolderVariable)) {
        checkDenials(folder);
        if (!HasFailure()) std::ofstream(std::filesystem::path(folder) / "verdict") << "ok";
        return;
    }
    TempFolder temp;
    prepare(temp.path());
    if (::geteuid() != 0) {
        checkDenials(temp.path());
        return;
    }
    const char* setpriv = "/usr/bin/setpriv";
    ASSERT_EQ(::access(setpriv, X_OK), 0) << "running as root without setpriv (util-linux): cannot drop privileges";
    ::chmod(temp.path().c_str(), 0777);  // the child writes its verdict here

    char self[4096];
    const auto length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(length, 0);
    self[length] = '\0';

    auto variables = zorvik::localfs::writetests::environmentForOneTest({std::string(kFolderVariable) + "=" + temp.path().string()});
    std::vector<char*> environment;
    for (auto& variable : variables) environment.push_back(variable.data());
    environment.push_back(nullptr);
    const char* argv[] = {setpriv, "--reuid=65534", "--regid=65534", "--clear-groups", self,
                          "--gtest_filter=LocalFSDenial.UnreadableEntriesAndFolders", nullptr};
    pid_t child = -1;
    ASSERT_EQ(::posix_spawn(&child, setpriv, nullptr, nullptr, const_cast<char* const*>(argv), environment.data()), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(std::filesystem::exists(temp.path() / "verdict")) << "the unprivileged checks did not pass";

    ::chmod((temp.path() / "locked").c_str(), 0755);
    ::chmod((temp.path() / "searchOnly").c_str(), 0755);
}

}  // namespace ZORVIK_UNITY_ID
