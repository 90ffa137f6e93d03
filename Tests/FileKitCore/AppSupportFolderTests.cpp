#include "FileKitCore/AppSupportFolder.h"
#include "FileKitCore/ByteSum.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace zorvik::filekitcore;

TEST(AppSupportFolder, FolderNames) {
    EXPECT_EQ(AppSupportFolder::folderName(std::nullopt), "Zorvik");
    EXPECT_EQ(AppSupportFolder::folderName("quintaris.zorvik-brimvale"), "Zorvik Brimvale");
    EXPECT_EQ(AppSupportFolder::folderName("quintaris.zorvik"), "Zorvik");
    EXPECT_EQ(AppSupportFolder::folderName("Quintaris.Zorvik-Brimvale"), "Zorvik");
    EXPECT_EQ(AppSupportFolder::name(), "Zorvik");

    EXPECT_EQ(AppSupportFolder::url("/home/u/.local/share"), "/home/u/.local/share/Zorvik");
    EXPECT_EQ(AppSupportFolder::directURL("/d"), "/d/Zorvik");
    EXPECT_EQ(AppSupportFolder::legacyURL("/d"), "/d/Trevalund");
    // The space in the store edition's name stays inside one component.
    auto store = std::filesystem::path("/d") / std::string(AppSupportFolder::brimvaleName);
    EXPECT_EQ(store.filename(), "Zorvik Brimvale");
}

TEST(AppSupportFolder, BaseFolderFromTheEnvironment) {
    using Env = AppSupportFolder::Environment;
    struct Row {
        Env env;
        std::optional<std::string> expected;
    };
    const std::vector<Row> rows = {
        {{"/data", "/home/u"}, "/data"},
        {{std::nullopt, "/home/u"}, "/home/u/.local/share"},
        {{"", "/home/u"}, "/home/u/.local/share"},
        {{"relative/data", "/home/u"}, "/home/u/.local/share"},
        {{std::nullopt, std::nullopt}, std::nullopt},
        {{std::nullopt, ""}, std::nullopt},
    };
    for (const auto& row : rows) {
        auto base = AppSupportFolder::baseFolder(row.env);
        ASSERT_EQ(base.has_value(), row.expected.has_value());
        if (base) {
            EXPECT_EQ(base->string(), *row.expected);
        }
    }
}

TEST(ByteSum, ClampsAtEachStep) {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    EXPECT_EQ(ByteSum::clamped(max, 1), max);
    EXPECT_EQ(ByteSum::clamped(min, -1), min);
    EXPECT_EQ(ByteSum::clamped(max, min), -1);
    EXPECT_EQ(ByteSum::clamped(2, 3), 5);

    auto identity = [](std::int64_t v) { return v; };
    EXPECT_EQ(clampedByteSum(std::vector<std::int64_t>{max, 1, -1}, identity), max - 1);
    EXPECT_EQ(clampedByteSum(std::vector<std::int64_t>{}, identity), 0);

    auto failing = [](std::int64_t v) -> std::expected<std::int64_t, std::string> {
        if (v < 0) return std::unexpected("negative");
        return v;
    };
    EXPECT_EQ(clampedByteSum(std::vector<std::int64_t>{1, 2}, failing), 3);
    EXPECT_EQ(clampedByteSum(std::vector<std::int64_t>{1, -2, 3}, failing).error(), "negative");
}
