#include "FileKitCore/LocalZone.h"

#include "Platform/LocalTimeZone.h"

#include <unicode/timezone.h>
#include <unicode/ucal.h>

#include <memory>

namespace zorvik::filekitcore {

std::string localTimeZoneID() {
    if (const auto name = platform::timeZoneNameOfTZFile()) {
        const icu::UnicodeString id = icu::UnicodeString::fromUTF8(*name);
        icu::UnicodeString canonical;
        UBool isSystem = false;
        UErrorCode status = U_ZERO_ERROR;
        icu::TimeZone::getCanonicalID(id, canonical, isSystem, status);
        if (U_SUCCESS(status) && isSystem) return *name;
    }
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::createDefault());
    icu::UnicodeString id;
    zone->getID(id);
    std::string text;
    id.toUTF8String(text);
    return text;
}

}  // namespace zorvik::filekitcore
