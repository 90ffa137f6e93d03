// Pinning the local time zone: only an unset TZ is named, and local times stay what they were.

#include "Platform/LocalTimeZone.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace zorvik::platform {
namespace ZORVIK_UNITY_ID {

// Restores TZ as it was when the test began.
class TimeZoneEnvironment {
public:
    TimeZoneEnvironment() {
        if (const char* tz = std::getenv("TZ")) saved_ = tz;
    }
    ~TimeZoneEnvironment() {
        if (saved_) {
            ::setenv("TZ", saved_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

private:
    std::optional<std::string> saved_;
};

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

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::platform
