#include "AppShell/Settings/Import/ImportNotice.h"

#include "Commands/GermanFormat.h"

#include <unicode/ulistformatter.h>
#include <unicode/unistr.h>

#include <memory>

namespace zorvik::appshell::importnotice {

std::string andList(const std::vector<std::string>& names) {
    // The texts around the list are German, so the list follows German rules too.
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UListFormatter, decltype(&ulistfmt_close)> formatter(
        ulistfmt_openForType(commands::GermanFormat::locale, ULISTFMT_TYPE_AND, ULISTFMT_WIDTH_WIDE, &status),
        &ulistfmt_close);
    std::vector<icu::UnicodeString> items;
    items.reserve(names.size());
    for (const auto& name : names) items.push_back(icu::UnicodeString::fromUTF8(name));
    if (U_SUCCESS(status)) {
        std::vector<const UChar*> strings;
        std::vector<int32_t> lengths;
        for (const auto& item : items) {
            strings.push_back(item.getBuffer());
            lengths.push_back(item.length());
        }
        icu::UnicodeString joined;
        const int32_t capacity = 1024;
        UChar* buffer = joined.getBuffer(capacity);
        const int32_t length = ulistfmt_format(formatter.get(), strings.data(), lengths.data(),
                                               static_cast<int32_t>(strings.size()), buffer, capacity, &status);
        joined.releaseBuffer(U_SUCCESS(status) ? length : 0);
        if (U_SUCCESS(status)) {
            std::string out;
            joined.toUTF8String(out);
            return out;
        }
    }
    // Without ICU's data the German pattern is written out by hand.
    std::string out;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += i + 1 == names.size() ? " und " : ", ";
        out += names[i];
    }
    return out;
}

}  // namespace zorvik::appshell::importnotice
