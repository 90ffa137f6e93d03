// Pinning the local time zone: only an unset TZ is named, and local times stay what they were.

#include "Platform/LocalTimeZone.h"
#include "Support/ScopedTZ.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zorvik::platform {
namespace ZORVIK_UNITY_ID {

using TimeZoneEnvironment = testsupport::ScopedTZ;

// Local broken-down times of a winter and a summer instant, and the zone's abbreviations.
std::string localTimes() {
    std::string out;
    for (std::time_t t : {std::time_t{1'600'000'000}, std::time_t{1'610'000'000}}) {
        std::tm tm{};
        ::localtime_r(&t, &tm);
        char text[64];
        std::strftime(text, sizeof text, "%F %T %z %Z;", &tm);
        out += text;
    }
    return out;
}

TEST(LocalTimeZoneTests, NamesTheSystemZoneOnlyWhenTZIsUnsetAndKeepsLocalTimes) {
    TimeZoneEnvironment restore;

    ::unsetenv("TZ");
    ::tzset();
    const std::string system = localTimes();
    EXPECT_TRUE(pinLocalTimeZone());
    ASSERT_NE(std::getenv("TZ"), nullptr);
    EXPECT_STREQ(std::getenv("TZ"), ":/etc/localtime");
    EXPECT_EQ(localTimes(), system);
    std::time_t t = 1'600'000'000;
    std::tm tm{};
    ::localtime_r(&t, &tm);
    EXPECT_EQ(std::mktime(&tm), t);

    ::setenv("TZ", "UTC0", 1);
    EXPECT_FALSE(pinLocalTimeZone());
    EXPECT_STREQ(std::getenv("TZ"), "UTC0");
}

TEST(LocalTimeZoneTests, ZoneNameOfTheFileTZNames) {
    TimeZoneEnvironment restore;
    struct Case {
        std::optional<std::string> tz;
        std::optional<std::string> name;
    };
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt},
        {"Europe/Berlin", std::nullopt},
        {":Europe/Berlin", std::nullopt},
        {"CET-1CEST,M3.5.0,M10.5.0/3", std::nullopt},
        {":/usr/share/zoneinfo/Europe/Berlin", "Europe/Berlin"},
        {"/usr/share/zoneinfo/posix/Asia/Tokyo", "Asia/Tokyo"},
        {":/nowhere/zoneinfo/America/New_York", "America/New_York"},
        {":/nowhere/localtime", std::nullopt},
    };
    for (const Case& c : cases) {
        if (c.tz) {
            ::setenv("TZ", c.tz->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        EXPECT_EQ(timeZoneNameOfTZFile(), c.name) << c.tz.value_or("(unset)");
    }

    // The pinned name follows the system's link into the zone folder.
    std::error_code error;
    const std::string target = std::filesystem::canonical("/etc/localtime", error).string();
    const auto at = error ? std::string::npos : target.rfind("/zoneinfo/");
    ::setenv("TZ", ":/etc/localtime", 1);
    EXPECT_EQ(timeZoneNameOfTZFile(),
              at == std::string::npos ? std::nullopt : std::optional(target.substr(at + 10)));
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::platform
