#include "LumoraCore/TextMate/Scanner/OnigScanner.h"

#include "LumoraCore/Text/DebugLiteral.h"
#include "LumoraCore/TextMate/Scanner/LumoraOnig.h"
#include "LumoraCore/TextMate/Scanner/OnigString.h"

#include <array>
#include <cstring>

namespace zorvik::lumoracore {

OnigurumaError OnigurumaError::invalidPattern(std::string pattern, std::string message) {
    OnigurumaError e;
    e.kind = Kind::invalidPattern;
    e.pattern = std::move(pattern);
    e.message = std::move(message);
    return e;
}

OnigurumaError OnigurumaError::initializationFailed() {
    OnigurumaError e;
    e.kind = Kind::initializationFailed;
    return e;
}

OnigurumaError OnigurumaError::searchFailed() {
    OnigurumaError e;
    e.kind = Kind::searchFailed;
    return e;
}

std::string OnigurumaError::describe() const {
    switch (kind) {
        case Kind::invalidPattern:
            return "Invalid Oniguruma pattern " + text::debugLiteral(pattern) + ": " + message;
        case Kind::initializationFailed: return "Could not initialize the native Oniguruma engine";
        case Kind::searchFailed: break;
    }
    return "The native Oniguruma search failed";
}

std::expected<std::unique_ptr<OnigScanner>, OnigurumaError> OnigScanner::make(const std::vector<std::string>& patterns) {
    std::unique_ptr<OnigScanner> scanner(new OnigScanner());
    scanner->handle_ = lumora_onig_scanner_create();
    if (scanner->handle_ == nullptr) return std::unexpected(OnigurumaError::initializationFailed());
    for (const std::string& pattern : patterns) {
        std::array<char, 512> message{};
        // std::string keeps a 0 byte after its contents; the length passed leaves it out.
        if (!lumora_onig_scanner_add_pattern(scanner->handle_, pattern.c_str(), pattern.size(), message.data(),
                                             message.size())) {
            lumora_onig_scanner_destroy(scanner->handle_);
            scanner->handle_ = nullptr;
            return std::unexpected(OnigurumaError::invalidPattern(pattern, std::string(message.data())));
        }
    }
    scanner->maxCaptureCount_ = static_cast<std::int64_t>(lumora_onig_scanner_max_capture_count(scanner->handle_));
    scanner->starts_.assign(static_cast<std::size_t>(scanner->maxCaptureCount_), 0);
    scanner->ends_.assign(static_cast<std::size_t>(scanner->maxCaptureCount_), 0);
    return scanner;
}

OnigScanner::~OnigScanner() { lumora_onig_scanner_destroy(handle_); }

std::expected<std::optional<OnigMatch>, OnigurumaError> OnigScanner::findNextMatchSync(std::string_view text,
                                                                                      std::int64_t startPosition,
                                                                                      OnigFindOptions options) {
    return findNextMatchSync(OnigString::make(text), startPosition, options);
}

std::expected<std::optional<OnigMatch>, OnigurumaError> OnigScanner::findNextMatchSync(
    const std::shared_ptr<const OnigString>& string, std::int64_t startPosition, OnigFindOptions options) {
    if (handle_ == nullptr || string == nullptr || !string->searchable())
        return std::unexpected(OnigurumaError::searchFailed());
    const std::int64_t byteStart = string->convertUTF16OffsetToUTF8(startPosition);
    // Without tables a negative start stays negative: a bad argument, like one past the end.
    if (byteStart < 0) return std::unexpected(OnigurumaError::searchFailed());

    std::lock_guard guard(lock_);
    if (searchedString_.lock() != string) {
        lumora_onig_scanner_reset_search_cache(handle_);
        searchedString_ = string;
    }
    std::int64_t index = 0;
    std::size_t count = 0;
    const std::int32_t result = lumora_onig_scanner_find_next(
        handle_, string->utf8Bytes(), static_cast<std::size_t>(string->utf8Length()),
        static_cast<std::size_t>(byteStart), options.rawValue, &index, starts_.data(), ends_.data(), starts_.size(),
        &count);
    if (result == 0) return std::optional<OnigMatch>();
    if (result != 1 || count > starts_.size()) return std::unexpected(OnigurumaError::searchFailed());

    OnigMatch match;
    match.index = index;
    match.captureIndices.reserve(count);
    const bool tables = string->utf8OffsetToUTF16().has_value();
    const auto convert = [&](std::int32_t raw) -> std::int64_t {
        const auto value = static_cast<std::int64_t>(static_cast<std::uint32_t>(raw));
        if (!tables) return value;
        if (value > string->utf8Length()) return string->utf16Length();
        return (*string->utf8OffsetToUTF16())[static_cast<std::size_t>(value)];
    };
    for (std::size_t i = 0; i < count; ++i) match.captureIndices.push_back({convert(starts_[i]), convert(ends_[i])});
    return std::optional<OnigMatch>(std::move(match));
}

std::string OnigScanner::version() { return lumora_onig_version(); }

}  // namespace zorvik::lumoracore
