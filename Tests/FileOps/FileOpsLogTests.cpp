#include "FileOps/FileOpsLog.h"

#include "Platform/Log.h"

#include <gtest/gtest.h>

#include <vector>

namespace zorvik::fileops {
namespace ZORVIK_UNITY_ID {

TEST(FileOpsLog, OneCategoryPerLoggerInTheFileOperationsSubsystem) {
    std::vector<platform::LogLine> lines;
    platform::LogCapture capture([&](const platform::LogLine& line) { lines.push_back(line); });
    FileOpsLog::preflight().info("p");
    FileOpsLog::planner().info("p");
    FileOpsLog::queue().info("q");
    FileOpsLog::undo().info("u");
    FileOpsLog::commit().info("c");
    ASSERT_EQ(lines.size(), 5u);
    std::vector<std::string> categories;
    for (const auto& line : lines) {
        EXPECT_EQ(line.subsystem, "quintaris.zorvik.fileops");
        categories.push_back(line.category);
    }
    EXPECT_EQ(categories, (std::vector<std::string>{"preflight", "planner", "queue", "undo", "commit"}));
    EXPECT_EQ(&FileOpsLog::queue(), &FileOpsLog::queue());
}

}  // namespace
}  // namespace zorvik::fileops
