// Sizes, counts and dates as the user reads them: German rules whatever the process's locale.

#include "Commands/ContextMenuTarget.h"
#include "Commands/GermanFormat.h"
#include "Commands/Jobs/JobTitles.h"
#include "Commands/Pane/Rows/RowFormatter.h"
#include "Commands/SummaryText.h"
#include "Support/ScopedTZ.h"

#include <gtest/gtest.h>

#include <unicode/locid.h>

namespace ZORVIK_UNITY_ID {

using namespace zorvik::commands;

TEST(GermanFormat, SizesCountsAndDatesFollowGermanRules) {
    const std::pair<std::int64_t, const char*> sizes[] = {
        {0, "Null Byte"},      {1, "1\u00a0Byte"},          {32, "32 Byte"},         {999, "999 Byte"},
        {1000, "1 kB"},        {1'500'000, "1,5 MB"},  {3'220'000'000, "3,22\u00a0GB"}, {999'999, "1 MB"},
        {-32, "-32 Byte"},
    };
    for (const auto& [bytes, text] : sizes) {
        EXPECT_EQ(GermanFormat::byteSize(bytes), text) << bytes;
        EXPECT_EQ(SummaryText::bytes(bytes), text) << bytes;  // the job list writes the same
    }
    const std::pair<std::int64_t, const char*> counts[] = {
        {0, "0 Objekte"}, {1, "1 Objekt"}, {2, "2 Objekte"}, {1234, "1.234 Objekte"}, {-1, "-1 Objekte"}};
    for (const auto& [count, text] : counts) {
        EXPECT_EQ(GermanFormat::objects(count), text) << count;
        EXPECT_EQ(objectCountText(count), text) << count;
        EXPECT_EQ(OperationRunner::objectCount(count), text) << count;
    }
    EXPECT_EQ(GermanFormat::number(1'234'567), "1.234.567");
    EXPECT_EQ(GermanFormat::number(999), "999");
    const auto christmas = std::chrono::sys_days{std::chrono::year{2026} / 12 / 24} + std::chrono::hours{17} +
                           std::chrono::minutes{30};
    EXPECT_EQ(GermanFormat::dateTime(christmas, "Europe/Berlin"), "24.12.26 18:30");
    EXPECT_EQ(GermanFormat::dateTime(christmas, "UTC"), "24.12.26 17:30");
}

// The panes used the process's locale: under an English one they wrote "Zero byte", "32 byte" and
// "3.22 GB" beside the German texts around them.
TEST(GermanFormat, ThePanesFormatterIsGermanUnderAnyProcessLocale) {
    const icu::Locale before = icu::Locale::getDefault();
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale::setDefault(icu::Locale("en_US"), status);
    ASSERT_TRUE(U_SUCCESS(status));
    const RowFormatter formatter = RowFormatter::system();
    const std::string zero = formatter.byteSize(0), small = formatter.byteSize(32);
    const std::string large = formatter.byteSize(3'220'000'000), count = formatter.count(1234);
    const std::string date = RowFormatter("de_DE", "UTC", SizeColumnStyle::units).date(std::chrono::sys_days{});
    status = U_ZERO_ERROR;
    icu::Locale::setDefault(before, status);
    EXPECT_EQ(zero, "Null Byte");
    EXPECT_EQ(small, "32 Byte");
    EXPECT_EQ(large, "3,22\u00a0GB");  // ICU keeps a unit on the line of its number
    EXPECT_EQ(count, "1.234");
    EXPECT_EQ(date, "01.01.70 00:00");
}

// The application pins TZ to the system zone's file, which ICU reads as today's fixed offset:
// in winter, a file written on a summer afternoon showed an hour early in the panes and in the
// editor's questions.
TEST(GermanFormat, LocalDatesFollowTheZoneOfTheFileTZNames) {
    const zorvik::testsupport::ScopedTZ tz(":/usr/share/zoneinfo/Europe/Berlin");
    const auto september = std::chrono::system_clock::time_point(std::chrono::seconds(1788869109));  // 2026-09-08 12:05:09 UTC
    const auto january = std::chrono::system_clock::time_point(std::chrono::seconds(1767272700));    // 2026-01-01 13:05 UTC
    const RowFormatter formatter = RowFormatter::system();
    EXPECT_EQ(formatter.date(september), "08.09.26 14:05");
    EXPECT_EQ(formatter.date(january), "01.01.26 14:05");
    EXPECT_EQ(GermanFormat::dateTime(september), "08.09.26 14:05");
    EXPECT_EQ(GermanFormat::dateTime(january), "01.01.26 14:05");
}

}  // namespace ZORVIK_UNITY_ID
