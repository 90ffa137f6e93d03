#include "LumoraCore/TextMate/Rules/TextMateOnigLibrary.h"

#include "LumoraCore/TextMate/Scanner/OnigScanner.h"
#include "LumoraCore/TextMate/Scanner/OnigString.h"

namespace zorvik::lumoracore {

std::shared_ptr<const OnigString> TextMateOnigLibrary::createOnigString(std::string_view text) {
    return OnigString::make(text);
}

std::expected<std::unique_ptr<TextMateOnigScanner>, filekitcore::AnyError> NativeTextMateOnigLibrary::createOnigScanner(
    const std::vector<std::string>& patterns) {
    auto scanner = OnigScanner::make(patterns);
    if (!scanner) return std::unexpected(filekitcore::AnyError(std::move(scanner).error()));
    return std::unique_ptr<TextMateOnigScanner>(std::move(*scanner));
}

}  // namespace zorvik::lumoracore
