#include "Platform/ResourceFolder.h"

#include "Platform/TempFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace zorvik::platform {
namespace ZORVIK_UNITY_ID {

TEST(ResourceFolderTest, EnvironmentFirstElseBesideTheExecutable) {
    testing::TempFolder prefix;
    std::filesystem::create_directories(prefix.path() / "bin");
    std::filesystem::create_directories(prefix.path() / "share/zorvik");
    const auto executable = [&]() -> std::optional<std::string> { return (prefix.path() / "bin/zorvik").string(); };
    const auto noEnv = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
    const auto found = ResourceFolder::find(noEnv, executable);
    ASSERT_TRUE(found.has_value());
    EXPECT_TRUE(std::filesystem::equivalent(*found, prefix.path() / "share/zorvik"));

    const std::string given = (prefix.path() / "bin").string();
    const auto env = [&](std::string_view name) -> std::optional<std::string> {
        if (name == "ZORVIK_RESOURCES") return given;
        return std::nullopt;
    };
    EXPECT_EQ(ResourceFolder::find(env, executable), given);

    // A variable naming no folder finds nothing rather than something else.
    const auto wrong = [&](std::string_view) -> std::optional<std::string> { return (prefix.path() / "none").string(); };
    EXPECT_FALSE(ResourceFolder::find(wrong, executable).has_value());
    // Nothing beside the executable.
    std::filesystem::remove_all(prefix.path() / "share");
    EXPECT_FALSE(ResourceFolder::find(noEnv, executable).has_value());
    EXPECT_FALSE(ResourceFolder::find(noEnv, [] { return std::optional<std::string>(); }).has_value());
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::platform
