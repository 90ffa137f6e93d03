#pragma once
// The values a scanner search speaks: find options, capture positions (UTF-16 offsets), the
// winning match, and the scanner's error.

#include "FileKitCore/AnyError.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace zorvik::lumoracore {

struct OnigFindOptions {
    std::uint32_t rawValue = 0;

    static const OnigFindOptions none;
    static const OnigFindOptions notBeginString;
    static const OnigFindOptions notEndString;
    static const OnigFindOptions notBeginPosition;

    constexpr OnigFindOptions operator|(OnigFindOptions o) const { return {rawValue | o.rawValue}; }
    constexpr OnigFindOptions operator&(OnigFindOptions o) const { return {rawValue & o.rawValue}; }
    constexpr OnigFindOptions operator^(OnigFindOptions o) const { return {rawValue ^ o.rawValue}; }
    constexpr void insert(OnigFindOptions o) { rawValue |= o.rawValue; }
    constexpr void remove(OnigFindOptions o) { rawValue &= ~o.rawValue; }
    constexpr bool contains(OnigFindOptions o) const { return (rawValue & o.rawValue) == o.rawValue; }
    constexpr bool isSubset(OnigFindOptions of) const { return (rawValue & ~of.rawValue) == 0; }
    constexpr bool isDisjoint(OnigFindOptions with) const { return (rawValue & with.rawValue) == 0; }
    constexpr bool isEmpty() const { return rawValue == 0; }
    bool operator==(const OnigFindOptions&) const = default;
};

inline constexpr OnigFindOptions OnigFindOptions::none{0};
inline constexpr OnigFindOptions OnigFindOptions::notBeginString{1};
inline constexpr OnigFindOptions OnigFindOptions::notEndString{2};
inline constexpr OnigFindOptions OnigFindOptions::notBeginPosition{4};

struct OnigCaptureIndex {
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::int64_t length() const { return end - start; }
    bool operator==(const OnigCaptureIndex&) const = default;
};

struct OnigMatch {
    std::int64_t index = 0;  // position of the winning pattern in the scanner's list
    std::vector<OnigCaptureIndex> captureIndices;  // 0 is the whole match
    bool operator==(const OnigMatch&) const = default;
};

// A match reported by rule id instead of pattern position.
struct FindNextMatchResult {
    std::int64_t ruleID = 0;
    std::vector<OnigCaptureIndex> captureIndices;
    bool operator==(const FindNextMatchResult&) const = default;
};

struct OnigurumaError final : filekitcore::ErrorOf<OnigurumaError> {
    enum class Kind { invalidPattern, initializationFailed, searchFailed };

    Kind kind = Kind::searchFailed;
    std::string pattern;  // invalidPattern only
    std::string message;  // invalidPattern only: the library's message

    static OnigurumaError invalidPattern(std::string pattern, std::string message);
    static OnigurumaError initializationFailed();
    static OnigurumaError searchFailed();

    std::string describe() const override;
    bool operator==(const OnigurumaError& other) const {
        return kind == other.kind && pattern == other.pattern && message == other.message;
    }
};

}  // namespace zorvik::lumoracore

template <>
struct std::hash<zorvik::lumoracore::OnigFindOptions> {
    std::size_t operator()(zorvik::lumoracore::OnigFindOptions o) const noexcept {
        return std::hash<std::uint32_t>{}(o.rawValue);
    }
};

template <>
struct std::hash<zorvik::lumoracore::OnigCaptureIndex> {
    std::size_t operator()(const zorvik::lumoracore::OnigCaptureIndex& c) const noexcept {
        const std::size_t h = std::hash<std::int64_t>{}(c.start);
        return h ^ (std::hash<std::int64_t>{}(c.end) + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2));
    }
};
