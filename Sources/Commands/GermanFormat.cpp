#include "Commands/GermanFormat.h"

#include "Commands/ByteSizeTexts.h"
#include "Commands/Localization.h"
#include "FileKitCore/LocalZone.h"

#include <unicode/locid.h>
#include <unicode/numberformatter.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <memory>

namespace zorvik::commands::GermanFormat {

namespace {

std::string utf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

}  // namespace

std::string byteSize(std::int64_t bytes) {
    static const ByteSizeTexts texts(locale);
    return texts.format(bytes);
}

std::string number(std::int64_t value) {
    // A localized number formatter is immutable and may be shared between threads.
    static const icu::number::LocalizedNumberFormatter formatter =
        icu::number::NumberFormatter::withLocale(icu::Locale(locale))
            .grouping(UNUM_GROUPING_ON_ALIGNED)
            .precision(icu::number::Precision::integer());
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString text = formatter.formatInt(value, status).toString(status);
    if (U_FAILURE(status) || text.isEmpty()) return std::to_string(value);
    return utf8(text);
}

std::string objects(std::int64_t count) {
    if (count == 1) return localized(LocalizationValue("%lld Objekt", {number(count)}));
    return localized(LocalizationValue("%lld Objekte", {number(count)}));
}

std::string dateTime(std::chrono::system_clock::time_point time, std::string_view timeZone) {
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat format(icu::UnicodeString::fromUTF8("dd.MM.yy HH:mm"), icu::Locale(locale), status);
    if (U_FAILURE(status)) return {};
    const std::string zone = timeZone.empty() ? filekitcore::localTimeZoneID() : std::string(timeZone);
    format.adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone)));
    icu::UnicodeString text;
    format.format(std::chrono::duration<double, std::milli>(time.time_since_epoch()).count(), text);
    return utf8(text);
}

}  // namespace zorvik::commands::GermanFormat
