#include "Commands/Jobs/QueueTimeFormat.h"

#include "Commands/Localization.h"

#include <unicode/calendar.h>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <array>

namespace zorvik::commands {

namespace {

UDate toUDate(JobDate date) {
    return static_cast<UDate>(std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count());
}

}  // namespace

struct QueueTimeFormat::Formatters {
    std::unique_ptr<icu::Calendar> calendar;
    std::unique_ptr<icu::DateFormat> time;
    std::unique_ptr<icu::DateFormat> dateAndTime;

    Formatters(std::string_view calendarName, std::string_view timeZone, std::string_view localeName) {
        std::string id(localeName);
        if (!calendarName.empty()) id += "@calendar=" + std::string(calendarName);
        const icu::Locale locale(id.c_str());
        std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createTimeZone(
            icu::UnicodeString::fromUTF8(icu::StringPiece(timeZone.data(), static_cast<std::int32_t>(timeZone.size())))));
        UErrorCode status = U_ZERO_ERROR;
        calendar.reset(icu::Calendar::createInstance(zone->clone(), locale, status));
        if (U_FAILURE(status) || !calendar) {
            status = U_ZERO_ERROR;
            calendar.reset(icu::Calendar::createInstance(zone->clone(), icu::Locale::getRoot(), status));
        }
        time.reset(icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, locale));
        dateAndTime.reset(icu::DateFormat::createDateTimeInstance(icu::DateFormat::kShort, icu::DateFormat::kShort, locale));
        for (icu::DateFormat* format : {time.get(), dateAndTime.get()}) {
            if (format == nullptr) continue;
            if (calendar) format->setCalendar(*calendar);
            format->setTimeZone(*zone);
        }
    }

    static std::string text(const icu::DateFormat* format, JobDate date) {
        if (format == nullptr) return {};
        icu::UnicodeString out;
        format->format(toUDate(date), out);
        std::string utf8;
        out.toUTF8String(utf8);
        return utf8;
    }

    // The era, year and day of the year of a moment; none when the calendar cannot tell.
    std::optional<std::array<std::int32_t, 3>> day(UDate date) const {
        if (!calendar) return std::nullopt;
        UErrorCode status = U_ZERO_ERROR;
        calendar->setTime(date, status);
        const std::array<std::int32_t, 3> key = {calendar->get(UCAL_ERA, status), calendar->get(UCAL_YEAR, status),
                                                 calendar->get(UCAL_DAY_OF_YEAR, status)};
        if (U_FAILURE(status)) return std::nullopt;
        return key;
    }

    bool sameDay(UDate a, UDate b) const {
        auto dayA = day(a);
        return dayA && dayA == day(b);
    }

    // The same moment one calendar day earlier; none when the calendar cannot go back.
    std::optional<UDate> dayBefore(UDate date) const {
        if (!calendar) return std::nullopt;
        UErrorCode status = U_ZERO_ERROR;
        calendar->setTime(date, status);
        calendar->add(UCAL_DATE, -1, status);
        const UDate earlier = calendar->getTime(status);
        if (U_FAILURE(status)) return std::nullopt;
        return earlier;
    }
};

QueueTimeFormat::QueueTimeFormat(JobDate now, std::string_view calendar, std::string_view timeZone,
                                 std::string_view locale)
    : now_(now), formatters_(std::make_unique<Formatters>(calendar, timeZone, locale)) {}

QueueTimeFormat::~QueueTimeFormat() = default;

std::string QueueTimeFormat::point(JobDate date) const {
    const UDate moment = toUDate(date);
    const std::string time = Formatters::text(formatters_->time.get(), date);
    if (formatters_->sameDay(moment, toUDate(now_))) return time;
    if (auto yesterday = formatters_->dayBefore(toUDate(now_)); yesterday && formatters_->sameDay(moment, *yesterday)) {
        return localized(LocalizationValue("gestern %@", {time}));
    }
    return Formatters::text(formatters_->dateAndTime.get(), date);
}

std::string QueueTimeFormat::label(JobDate start, std::optional<JobDate> end) const {
    std::string text = point(start);
    if (!end) return text;
    text += " \u2013 ";
    if (formatters_->sameDay(toUDate(*end), toUDate(start))) {
        text += Formatters::text(formatters_->time.get(), *end);
    } else {
        text += point(*end);
    }
    return text;
}

}  // namespace zorvik::commands
