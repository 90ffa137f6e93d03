#pragma once
// The parsed form of a name or extension pattern: plain text and placeholders.

#include <cstdint>
#include <optional>
#include <string>

namespace zorvik::batchrename {

// Characters selected from a text, counted from 1. The parser makes four shapes: n to n, a to b,
// a to the end, and the last k characters (from -k, no end).
struct PatternRange {
    std::optional<std::int64_t> from;
    std::optional<std::int64_t> to;  // inclusive; none: up to the end
    bool operator==(const PatternRange&) const = default;
};

struct PatternToken {
    enum class Kind : std::uint8_t { literal, name, ext, counter, date, time, unknown, parent };

    Kind kind = Kind::literal;
    std::string text;                   // literal: the text (never empty); unknown: as written, brackets included
    std::optional<PatternRange> range;  // name, ext
    std::optional<std::int64_t> start;  // counter: each none falls back to the rule
    std::optional<std::int64_t> step;
    std::optional<std::int64_t> digits;
    std::optional<std::string> format;  // date, time: none is the default format

    static PatternToken literal(std::string t) { return {Kind::literal, std::move(t), {}, {}, {}, {}, {}}; }
    static PatternToken unknown(std::string t) { return {Kind::unknown, std::move(t), {}, {}, {}, {}, {}}; }
    static PatternToken name(std::optional<PatternRange> r = {}) { return {Kind::name, {}, r, {}, {}, {}, {}}; }
    static PatternToken ext(std::optional<PatternRange> r = {}) { return {Kind::ext, {}, r, {}, {}, {}, {}}; }
    static PatternToken counter(std::optional<std::int64_t> start, std::optional<std::int64_t> step,
                                std::optional<std::int64_t> digits) {
        return {Kind::counter, {}, {}, start, step, digits, {}};
    }
    static PatternToken date(std::optional<std::string> f = {}) { return {Kind::date, {}, {}, {}, {}, {}, std::move(f)}; }
    static PatternToken time(std::optional<std::string> f = {}) { return {Kind::time, {}, {}, {}, {}, {}, std::move(f)}; }
    static PatternToken parent() { return {Kind::parent, {}, {}, {}, {}, {}, {}}; }

    bool operator==(const PatternToken&) const = default;
};

}  // namespace zorvik::batchrename
