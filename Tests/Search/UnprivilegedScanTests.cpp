// A file the user may not read and a folder the user may not list, seen by an unprivileged user. Run as root, the test runs itself
// again as user 65534 (through setpriv, in a process of its own) and checks that run's verdict.

#include "Search/ContentScanner.h"
#include "Search/MatchDeadline.h"
#include "Search/SearchEngine.h"
#include "Search/SearchQuery.h"

#include "LocalFS/LocalFS.h"
#include "LocalFS/Support/ChildProcess.h"
#include "LocalFS/Support/ScratchFolder.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace zorvik::search {
namespace ZORVIK_UNITY_ID {

constexpr const char* folderVariable = "ZORVIK_SEARCH_DENIAL_FOLDER";

void checkDenial(const std::filesystem::path& root) {
    localfs::LocalFS fs(nullptr);
    filekitcore::ManualClock clock;
    const auto path = filekitcore::FSPath::local((root / "secret").string());
    auto item = fs.stat(path);
    ASSERT_TRUE(item);
    const SearchHit hit{path, *item, {"secret"}, 1};
    auto pending = std::make_shared<PendingMatches>(4);
    EXPECT_EQ(ContentScanner::scan(hit, ContentMatcher::build(ContentQuery("geheim", false, true)),
                                   SearchQuery::defaultContentSizeCap, SearchEngine::defaultRegexMatchTimeout, clock,
                                   pending, {}, fs),
              ContentOutcome::skipped(ContentSkipReason::unreadable));

    // The walk records the folder it may not list and goes on.
    SearchQuery query(filekitcore::FSPath::local(root.string()));
    query.namePattern = "*";
    auto stream = SearchEngine::run(query, std::make_shared<localfs::LocalFS>(nullptr), std::chrono::hours(1),
                                    SearchEngine::defaultListTimeout, SearchEngine::defaultRegexMatchTimeout,
                                    std::make_shared<filekitcore::ManualClock>());
    std::optional<SearchSummary> end;
    while (auto next = stream.next()) {
        if (!*next) break;
        if (const auto* summary = std::get_if<SearchSummary>(&**next)) end = *summary;
    }
    ASSERT_TRUE(end);
    EXPECT_EQ(end->skippedDirectories,
              (std::vector<SkippedDirectory>{SkippedDirectory{filekitcore::FSPath::local((root / "locked").string()),
                                                              EACCES, SkippedDirectory::Reason::unreadable}}));
    EXPECT_EQ(end->matches, 2);  // "secret" and "locked" themselves
}

TEST(ContentScannerDenial, WhatMayNotBeReadIsUnreadable) {
    if (const char* folder = std::getenv(folderVariable)) {
        checkDenial(folder);
        if (!HasFailure()) std::ofstream(std::filesystem::path(folder) / "verdict") << "ok";
        return;
    }
    localfs::writetests::ScratchFolder temp;
    localfs::writetests::writeFile(temp / "secret", "geheim");
    ::chmod((temp / "secret").c_str(), 0000);
    std::filesystem::create_directory(temp / "locked");
    localfs::writetests::writeFile(temp / "locked" / "inner", "x");
    ::chmod((temp / "locked").c_str(), 0000);
    if (::geteuid() != 0) {
        checkDenial(temp.path());
        return;
    }
    const char* setpriv = "/usr/bin/setpriv";
    ASSERT_EQ(::access(setpriv, X_OK), 0) << "running as root without setpriv (util-linux): cannot drop privileges";
    ::chmod(temp.path().c_str(), 0777);  // the child writes its verdict here

    char self[4096];
    const auto length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(length, 0);
    self[length] = '\0';
    auto variables =
        localfs::writetests::environmentForOneTest({std::string(folderVariable) + "=" + temp.path().string()});
    std::vector<char*> environment;
    for (auto& variable : variables) environment.push_back(variable.data());
    environment.push_back(nullptr);
    const char* argv[] = {setpriv, "--reuid=65534", "--regid=65534", "--clear-groups", self,
                          "--gtest_filter=ContentScannerDenial.WhatMayNotBeReadIsUnreadable", nullptr};
    pid_t child = -1;
    ASSERT_EQ(::posix_spawn(&child, setpriv, nullptr, nullptr, const_cast<char* const*>(argv), environment.data()), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(std::filesystem::exists(temp.path() / "verdict")) << "the unprivileged check did not pass";
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::search
