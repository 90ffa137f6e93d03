#include "Platform/Log.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace zorvik::platform {
namespace ZORVIK_UNITY_ID {

struct ShowPrivateReset {
    ~ShowPrivateReset() { setLogShowsPrivateForTesting(std::nullopt); }
};

TEST(Log, PrivateArgumentsHiddenUnlessShownPublicAlwaysShown) {
    ShowPrivateReset reset;
    std::vector<LogLine> lines;
    LogCapture capture([&](const LogLine& l) { lines.push_back(l); });
    const Log log("quintaris.zorvik.test", "open");
    const std::string path = "/home/u/geheim.txt";

    setLogShowsPrivateForTesting(false);
    log.notice("Öffne {} ({} Einträge, {:>4})", Private(path), Public(3), Public(std::int64_t{42}));
    setLogShowsPrivateForTesting(true);
    log.error("Öffne {} ({} Einträge, {:x})", Private(path), Public(3), Private(255));

    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].message, "Öffne <private> (3 Einträge,   42)");
    EXPECT_EQ(lines[0].level, LogLevel::notice);
    EXPECT_EQ(lines[0].subsystem, "quintaris.zorvik.test");
    EXPECT_EQ(lines[0].category, "open");
    EXPECT_EQ(lines[1].message, "Öffne /home/u/geheim.txt (3 Einträge, ff)");
    EXPECT_EQ(lines[1].level, LogLevel::error);
}

TEST(Log, CaptureSeesLinesOnlyWhileItLives) {
    const Log log("quintaris.zorvik.test", "quit");
    std::vector<std::string> seen;
    {
        LogCapture capture([&](const LogLine& l) { seen.push_back(l.message); });
        log.info("eins");
    }
    log.info("zwei");
    EXPECT_EQ(seen, std::vector<std::string>{"eins"});
}

TEST(Log, LinesBelowTheMinimumLevelAreDropped) {
    struct LevelReset {
        ~LevelReset() { setMinimumLogLevel(std::nullopt); }
    } reset;
    const Log log("quintaris.zorvik.test", "copy");
    std::vector<LogLevel> seen;
    LogCapture capture([&](const LogLine& l) { seen.push_back(l.level); });

    // Debug lines are off unless asked for.
    if (std::getenv("ZORVIK_LOG_LEVEL") == nullptr) {
        EXPECT_EQ(minimumLogLevel(), LogLevel::info);
        log.debug("je Datei {}", 1);
        log.info("eins");
        EXPECT_EQ(seen, std::vector<LogLevel>{LogLevel::info});
    }
    seen.clear();
    setMinimumLogLevel(LogLevel::debug);
    log.debug("je Datei {}", 2);
    setMinimumLogLevel(LogLevel::error);
    log.notice("zwei");
    log.error("drei");
    EXPECT_EQ(seen, (std::vector<LogLevel>{LogLevel::debug, LogLevel::error}));

    EXPECT_EQ(logLevelNamed("debug"), LogLevel::debug);
    EXPECT_EQ(logLevelNamed("fault"), LogLevel::fault);
    EXPECT_EQ(logLevelNamed("DEBUG"), std::nullopt);
    EXPECT_EQ(logLevelNamed(""), std::nullopt);
}

}  // namespace
}  // namespace zorvik::platform
