#pragma once
// The scanner interface the rule engine searches through: the earliest match of a compiled
// pattern list at or after a UTF-16 position.

#include "LumoraCore/TextMate/Scanner/OnigTypes.h"

#include <expected>
#include <memory>
#include <optional>
#include <string_view>

namespace zorvik::lumoracore {

class OnigString;

class TextMateOnigScanner {
public:
    virtual ~TextMateOnigScanner() = default;
    // Searches a plain text (wrapped in a fresh string, so it never profits from the cache).
    virtual std::expected<std::optional<OnigMatch>, OnigurumaError> findNextMatchSync(
        std::string_view text, std::int64_t startPosition, OnigFindOptions options) = 0;
    virtual std::expected<std::optional<OnigMatch>, OnigurumaError> findNextMatchSync(
        const std::shared_ptr<const OnigString>& string, std::int64_t startPosition, OnigFindOptions options) = 0;
    // Drops what the scanner holds, where it holds anything beyond its own life.
    virtual void dispose() = 0;
};

}  // namespace zorvik::lumoracore
