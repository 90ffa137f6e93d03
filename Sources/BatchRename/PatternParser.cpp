#include "BatchRename/PatternParser.h"

#include "FileKitCore/Text/UnicodeText.h"

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>

namespace zorvik::batchrename {

namespace {

namespace unicode = filekitcore::unicode;
using Int = std::int64_t;

bool allDigits(std::string_view text) {
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return !text.empty();
}

// One or more ASCII digits, no sign, fitting 64 bits.
std::optional<Int> plainNumber(std::string_view text) {
    if (!allDigits(text)) return std::nullopt;
    Int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// An optional "+" or "-" and ASCII digits, fitting 64 bits.
std::optional<Int> signedInteger(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (!allDigits(text)) return std::nullopt;
    // Parsed with its sign, so that the smallest value fits.
    std::string signedText = negative ? "-" : "";
    signedText.append(text);
    Int value = 0;
    const auto [end, error] = std::from_chars(signedText.data(), signedText.data() + signedText.size(), value);
    if (error != std::errc() || end != signedText.data() + signedText.size()) return std::nullopt;
    return value;
}

std::optional<PatternRange> parseRange(std::string_view argument) {
    const auto dash = argument.find('-');
    if (dash == std::string_view::npos) {
        const auto n = plainNumber(argument);
        if (!n) return std::nullopt;
        return PatternRange{*n, *n};
    }
    const std::string_view left = argument.substr(0, dash);
    const std::string_view right = argument.substr(dash + 1);
    if (right.find('-') != std::string_view::npos) return std::nullopt;
    if (left.empty()) {
        const auto k = plainNumber(right);
        if (!k) return std::nullopt;
        return PatternRange{-*k, std::nullopt};
    }
    const auto a = plainNumber(left);
    if (!a) return std::nullopt;
    if (right.empty()) return PatternRange{*a, std::nullopt};
    const auto b = plainNumber(right);
    if (!b) return std::nullopt;
    return PatternRange{*a, *b};
}

std::optional<PatternToken> parseCounterArgument(std::string_view argument) {
    if (argument.empty()) return PatternToken::counter(std::nullopt, std::nullopt, std::nullopt);
    const auto colon = argument.find(':');
    const std::string_view head = argument.substr(0, colon);
    const auto plus = head.find('+');
    if (plus == std::string_view::npos) {
        if (colon != std::string_view::npos) return std::nullopt;
        const auto digits = signedInteger(head);
        if (!digits) return std::nullopt;
        return PatternToken::counter(std::nullopt, std::nullopt, *digits);
    }
    const std::string_view startText = head.substr(0, plus);
    const std::string_view stepText = head.substr(plus + 1);
    if (startText.empty()) return std::nullopt;
    const auto start = signedInteger(startText);
    const auto step = signedInteger(stepText);
    if (!start || !step) return std::nullopt;
    if (colon == std::string_view::npos) return PatternToken::counter(*start, *step, std::nullopt);
    const auto digits = signedInteger(argument.substr(colon + 1));
    if (!digits) return std::nullopt;
    return PatternToken::counter(*start, *step, *digits);
}

std::optional<PatternToken> formatted(PatternToken::Kind kind, std::string_view argument) {
    if (argument.empty()) return kind == PatternToken::Kind::date ? PatternToken::date() : PatternToken::time();
    if (argument.front() != ':') return std::nullopt;
    std::string format(argument.substr(1));
    return kind == PatternToken::Kind::date ? PatternToken::date(std::move(format))
                                            : PatternToken::time(std::move(format));
}

std::optional<PatternToken> tokenForPlaceholderContent(std::string_view content) {
    if (content.empty()) return std::nullopt;
    // The selecting letters are all ASCII; a first character of more than one byte selects nothing.
    const char letter = content.front();
    const std::string_view argument = content.substr(1);
    switch (letter) {
    case 'N':
    case 'n':
    case 'E':
    case 'e': {
        const bool isName = letter == 'N' || letter == 'n';
        if (argument.empty()) return isName ? PatternToken::name() : PatternToken::ext();
        const auto range = parseRange(argument);
        if (!range) return std::nullopt;
        return isName ? PatternToken::name(range) : PatternToken::ext(range);
    }
    case 'C':
    case 'c': return parseCounterArgument(argument);
    case 'P':
    case 'p':
        if (!argument.empty()) return std::nullopt;
        return PatternToken::parent();
    case 'D':
    case 'd': return formatted(PatternToken::Kind::date, argument);
    case 'T':
    case 't': return formatted(PatternToken::Kind::time, argument);
    default: return std::nullopt;
    }
}

}  // namespace

std::vector<PatternToken> PatternParser::parse(std::string_view pattern) {
    std::vector<PatternToken> tokens;
    if (pattern.empty()) return tokens;
    const std::vector<std::string> chars = unicode::graphemeClusters(pattern);
    std::string buffer;
    const auto flush = [&] {
        if (!buffer.empty()) tokens.push_back(PatternToken::literal(std::move(buffer)));
        buffer.clear();
    };
    const std::size_t count = chars.size();
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& c = chars[i];
        const bool hasNext = i + 1 < count;
        if (c == "[" && hasNext && chars[i + 1] == "[") {
            buffer += '[';
            ++i;
        } else if (c == "]" && hasNext && chars[i + 1] == "]") {
            buffer += ']';
            ++i;
        } else if (c == "]") {
            buffer += ']';
        } else if (c == "[") {
            std::size_t close = i + 1;
            while (close < count && chars[close] != "]") ++close;
            flush();
            if (close == count) {
                std::string rest;
                for (std::size_t j = i; j < count; ++j) rest += chars[j];
                tokens.push_back(PatternToken::unknown(std::move(rest)));
                return tokens;
            }
            std::string content;
            for (std::size_t j = i + 1; j < close; ++j) content += chars[j];
            if (auto token = tokenForPlaceholderContent(content)) {
                tokens.push_back(std::move(*token));
            } else {
                tokens.push_back(PatternToken::unknown("[" + content + "]"));
            }
            i = close;
        } else {
            buffer += c;
        }
    }
    flush();
    return tokens;
}

}  // namespace zorvik::batchrename
