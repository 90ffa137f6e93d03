// A copy and a move of a tree with one folder its user may not read, by an unprivileged user
// (a launch of its own under setpriv) through the real planner and queue: the folder is a failed
// row of its own, with the errno of its listing, and everything else is done.

#include "FileKitCore/Operations/EntryState.h"
#include "Support/BuildPaths.h"
#include "Support/ChildOutput.h"
#include "Platform/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace zorvik::fileops::testing {
namespace ZORVIK_UNITY_ID {

namespace fs = std::filesystem;
using Kind = filekitcore::EntryState::Kind;

constexpr uid_t nobody = 65534;

void put(const fs::path& path, const std::string& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}
std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Runs the crash child's scenario as the unprivileged user until it exits; its standard output.
std::string runAsNobody(const std::string& scenario, const fs::path& work, const fs::path& support) {
    return testsupport::childOutput({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                     ZORVIK_CRASH_CHILD, scenario, work.string(), support.string()},
                                    false);
}

TEST(UnreadableFolder, IsAFailedRowOfItsOwnAndTheRestOfTheCopyOrMoveIsDone) {
    if (::geteuid() != 0) GTEST_SKIP() << "changing to another user needs root";
    if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "no setpriv";
    for (const std::string scenario : {"unreadable", "unreadablemove"}) {
        SCOPED_TRACE(scenario);
        platform::testing::TempFolder work;
        const fs::path src = work.path() / "src", dst = work.path() / "dst", support = work.path() / "support";
        put(src / "a.txt", "A");
        put(src / "b.txt", "B");
        put(src / "open" / "c.txt", "C");
        put(src / "locked" / "hidden.txt", "H");
        fs::create_directories(dst);
        fs::create_directories(support);
        for (const auto& entry : fs::recursive_directory_iterator(work.path()))
            ASSERT_EQ(::lchown(entry.path().c_str(), nobody, nobody), 0) << entry.path();
        ASSERT_EQ(::chown(work.path().c_str(), nobody, nobody), 0);
        ASSERT_EQ(::chmod((src / "locked").c_str(), 0), 0);

        const std::string report = runAsNobody(scenario, work.path(), support);
        ::chmod((src / "locked").c_str(), 0755);  // so that the folder can be removed again
        ASSERT_NE(report.find("ended "), std::string::npos) << report;
        std::map<std::string, std::pair<int, int>> rows;  // source → state, errno
        std::istringstream lines(report);
        for (std::string line; std::getline(lines, line);) {
            std::istringstream fields(line);
            int state = 0, code = 0;
            std::string source;
            if (fields >> state >> code && std::getline(fields >> std::ws, source)) rows[source] = {state, code};
        }
        const auto locked = rows.find((src / "locked").string());
        ASSERT_NE(locked, rows.end()) << report;
        EXPECT_EQ(locked->second, std::make_pair(static_cast<int>(Kind::failed), EACCES)) << report;
        const std::map<std::string, std::string> readable{{"a.txt", "A"}, {"b.txt", "B"}, {"open/c.txt", "C"}};
        for (const auto& [file, bytes] : readable) {
            EXPECT_EQ(rows[(src / file).string()].first, static_cast<int>(Kind::done)) << file << "\n" << report;
            EXPECT_EQ(contents(dst / "src" / file), bytes) << file;
        }
        EXPECT_FALSE(fs::exists(dst / "src" / "locked"));
        if (scenario == "unreadablemove") {
            for (const auto& [file, bytes] : readable) EXPECT_FALSE(fs::exists(src / file)) << file;
            EXPECT_EQ(contents(src / "locked" / "hidden.txt"), "H");
        } else {
            EXPECT_EQ(contents(src / "a.txt"), "A");
        }
    }
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::fileops::testing
