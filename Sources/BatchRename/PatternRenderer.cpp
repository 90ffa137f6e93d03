#include "BatchRename/PatternRenderer.h"

#include "FileKitCore/Text/UnicodeText.h"
#include "FileKitCore/LocalZone.h"

#include <unicode/uchar.h>
#include <unicode/ucal.h>
#include <unicode/udat.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <unordered_map>

namespace zorvik::batchrename {

namespace unicode = filekitcore::unicode;
using filekitcore::FileKind;
using filekitcore::FileTimestamp;

namespace {

// Byte offsets of the character boundaries of valid UTF-8, the end included: one more entry than
// characters. Plain ASCII without a carriage return (which joins a following line feed into one
// character) has one character per byte.
std::vector<std::size_t> boundaries(std::string_view valid) {
    std::vector<std::size_t> bounds;
    bounds.reserve(valid.size() + 1);
    bool simple = true;
    for (char c : valid)
        if (static_cast<unsigned char>(c) >= 0x80 || c == '\r') {
            simple = false;
            break;
        }
    if (simple) {
        for (std::size_t i = 0; i <= valid.size(); ++i) bounds.push_back(i);
        return bounds;
    }
    std::size_t offset = 0;
    bounds.push_back(0);
    for (const std::string& cluster : unicode::graphemeClusters(valid)) {
        offset += cluster.size();
        bounds.push_back(offset);
    }
    return bounds;
}

std::string validText(std::string_view text) {
    if (unicode::isValidUTF8(text)) return std::string(text);
    return unicode::withReplacementCharacters(text);
}

// A name for the Unicode work: valid UTF-8 in which every ill-formed sequence stands as one
// U+FFFD, with the bytes each stand-in stands for. Whatever a rule leaves alone comes back as
// the name's own bytes; a stand-in is never changed by a rule and never matches a search text.
class LenientText {
public:
    explicit LenientText(std::string_view original) {
        if (unicode::isValidUTF8(original)) {
            valid_.assign(original);
            return;
        }
        const auto* s = reinterpret_cast<const std::uint8_t*>(original.data());
        const auto length = static_cast<std::int32_t>(original.size());
        valid_.reserve(original.size() + 8);
        std::int32_t i = 0;
        while (i < length) {
            const std::int32_t start = i;
            UChar32 c;
            U8_NEXT(s, i, length, c);
            const std::string_view bytes =
                original.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start));
            if (c < 0) {
                standIns_.push_back({valid_.size(), std::string(bytes)});
                valid_ += kStandIn;
            } else {
                valid_ += bytes;
            }
        }
    }

    const std::string& valid() const { return valid_; }
    std::string_view valid(std::size_t begin, std::size_t end) const {
        return std::string_view(valid_).substr(begin, end - begin);
    }
    // Whether valid()[begin, end) holds a stand-in.
    bool hasStandIn(std::size_t begin, std::size_t end) const {
        const auto at = firstFrom(begin);
        return at != standIns_.end() && at->at < end;
    }
    // The name's own bytes for valid()[begin, end) (which starts and ends between characters).
    std::string original(std::size_t begin, std::size_t end) const {
        std::string out;
        out.reserve(end - begin);
        for (auto at = firstFrom(begin); at != standIns_.end() && at->at < end; ++at) {
            out.append(valid_, begin, at->at - begin);
            out += at->bytes;
            begin = at->at + kStandIn.size();
        }
        out.append(valid_, begin, end - begin);
        return out;
    }
    std::string original() const { return original(0, valid_.size()); }
    // The name with `change` applied to each stretch of valid UTF-8 between the stand-ins, which
    // keep their bytes.
    template <class Change>
    std::string mapped(const Change& change) const {
        if (standIns_.empty()) return change(std::string_view(valid_));
        std::string out;
        std::size_t begin = 0;
        for (const StandIn& standIn : standIns_) {
            if (standIn.at > begin) out += change(valid(begin, standIn.at));
            out += standIn.bytes;
            begin = standIn.at + kStandIn.size();
        }
        if (begin < valid_.size()) out += change(valid(begin, valid_.size()));
        return out;
    }

private:
    static constexpr std::string_view kStandIn = "\xEF\xBF\xBD";
    struct StandIn {
        std::size_t at;  // offset in valid_
        std::string bytes;
    };
    std::vector<StandIn>::const_iterator firstFrom(std::size_t begin) const {
        return std::lower_bound(standIns_.begin(), standIns_.end(), begin,
                                [](const StandIn& s, std::size_t offset) { return s.at < offset; });
    }

    std::string valid_;
    std::vector<StandIn> standIns_;
};

std::string selectRange(std::string_view text, const PatternRange& range) {
    const LenientText lenient(text);
    const std::string& valid = lenient.valid();
    const std::vector<std::size_t> bounds = boundaries(valid);
    const auto length = static_cast<std::int64_t>(bounds.size() - 1);
    std::int64_t start = 1;
    if (range.from) {
        if (*range.from < 0) {
            // -k: the last k characters; the whole text when k is at least its length.
            const std::uint64_t k = 0 - static_cast<std::uint64_t>(*range.from);
            start = k >= static_cast<std::uint64_t>(length) ? 1 : length - static_cast<std::int64_t>(k) + 1;
        } else {
            start = *range.from;
        }
    }
    if (start == 0) return {};
    const std::int64_t end = range.to.value_or(length);
    if (end < start || start > length) return {};
    const std::int64_t last = std::min(end, length);
    return lenient.original(bounds[static_cast<std::size_t>(start - 1)], bounds[static_cast<std::size_t>(last)]);
}

std::int64_t saturated(bool negative) {
    return negative ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
}

std::string counterText(const PatternToken& token, const RenameRule& rule, std::int64_t index) {
    const std::int64_t start = token.start.value_or(rule.counterStart);
    const std::int64_t step = token.step.value_or(rule.counterStep);
    std::int64_t digits = token.digits.value_or(rule.counterDigits);
    std::int64_t product = 0;
    if (__builtin_mul_overflow(step, index, &product)) product = saturated((step < 0) != (index < 0));
    std::int64_t value = 0;
    if (__builtin_add_overflow(start, product, &value)) value = saturated(start < 0);
    digits = std::clamp<std::int64_t>(digits, 0, 64);
    const std::uint64_t magnitude =
        value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    const std::string number = std::to_string(magnitude);
    std::string out = value < 0 ? "-" : "";
    if (static_cast<std::int64_t>(number.size()) < digits)
        out.append(static_cast<std::size_t>(digits) - number.size(), '0');
    out += number;
    return out;
}

bool isWordSeparator(std::string_view c) { return c == " " || c == "-" || c == "_" || c == "."; }

std::string upperCased(std::string_view c) {
    if (c.size() == 1) {
        const char b = c.front();
        return std::string(1, b >= 'a' && b <= 'z' ? static_cast<char>(b - 'a' + 'A') : b);
    }
    return unicode::uppercased(c);
}

// The comparison key of one character: its canonical form, lower-cased first without case.
std::string characterKey(std::string_view c, bool caseSensitive) {
    if (c.size() == 1) {
        const char b = c.front();
        return std::string(1, !caseSensitive && b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b);
    }
    return unicode::nfc(caseSensitive ? std::string(c) : unicode::lowercased(c));
}

// The keys of the characters; a character holding a stand-in gets its own bytes, which are not
// UTF-8 and so equal no key of a search text.
std::vector<std::string> characterKeys(const LenientText& text, const std::vector<std::size_t>& bounds,
                                       bool caseSensitive) {
    std::vector<std::string> keys;
    keys.reserve(bounds.size() - 1);
    for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
        if (text.hasStandIn(bounds[i], bounds[i + 1]))
            keys.push_back(text.original(bounds[i], bounds[i + 1]));
        else
            keys.push_back(characterKey(text.valid(bounds[i], bounds[i + 1]), caseSensitive));
    }
    return keys;
}

// The value of a one-code-point decimal digit 0-9 of any script; none otherwise.
std::optional<std::size_t> digitValue(std::string_view c) {
    if (c.size() == 1) {
        if (c.front() >= '0' && c.front() <= '9') return static_cast<std::size_t>(c.front() - '0');
        return std::nullopt;
    }
    const auto points = unicode::codePoints(c);
    if (!points || points->size() != 1) return std::nullopt;
    const double value = u_getNumericValue(static_cast<UChar32>((*points)[0]));
    if (value == U_NO_NUMERIC_VALUE || value < 0 || value > 9 || value != static_cast<double>(static_cast<int>(value)))
        return std::nullopt;
    return static_cast<std::size_t>(value);
}

}  // namespace

// --- FormatterCache ---

// The local zone by its ICU name (the pinned TZ names a file, which ICU would read as a fixed
// offset).
static std::u16string currentZone() {
    const std::string name = filekitcore::localTimeZoneID();
    return std::u16string(name.begin(), name.end());  // zone ids are ASCII
}

struct FormatterCache::Formatters {
    std::u16string zone = currentZone();
    std::unordered_map<std::string, UDateFormat*> byFormat;  // null where the format did not open
    ~Formatters() {
        for (auto& [format, formatter] : byFormat)
            if (formatter != nullptr) udat_close(formatter);
    }
};

FormatterCache::FormatterCache() : formatters_(std::make_unique<Formatters>()) {}
FormatterCache::~FormatterCache() = default;

std::size_t FormatterCache::size() const { return formatters_->byFormat.size(); }

std::string FormatterCache::format(std::string_view format, const FileTimestamp& time) {
    auto it = formatters_->byFormat.find(std::string(format));
    if (it == formatters_->byFormat.end()) {
        UDateFormat* formatter = nullptr;
        const std::string valid = validText(format);
        std::u16string pattern(valid.size(), u'\0');
        int32_t length = 0;
        UErrorCode status = U_ZERO_ERROR;
        u_strFromUTF8(pattern.data(), static_cast<int32_t>(pattern.size()), &length, valid.data(),
                      static_cast<int32_t>(valid.size()), &status);
        if (U_SUCCESS(status)) {
            pattern.resize(static_cast<std::size_t>(length));
            const auto& zone = formatters_->zone;
            formatter = udat_open(UDAT_PATTERN, UDAT_PATTERN, "en_US_POSIX", zone.data(),
                                  static_cast<int32_t>(zone.size()), pattern.data(), length, &status);
            if (U_FAILURE(status) && formatter != nullptr) {
                udat_close(formatter);
                formatter = nullptr;
            }
        }
        it = formatters_->byFormat.emplace(std::string(format), formatter).first;
    }
    if (it->second == nullptr) return {};
    // Whole milliseconds, rounded down: the formatter rounds a fraction of a millisecond to the
    // nearest one, which would show 14:05:09.9999 as 14:05:10.
    const UDate milliseconds =
        static_cast<double>(time.seconds) * 1000.0 + static_cast<double>(time.nanoseconds / 1000000);
    std::u16string out(64, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    int32_t needed = udat_format(it->second, milliseconds, out.data(), static_cast<int32_t>(out.size()), nullptr, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        out.assign(static_cast<std::size_t>(needed), u'\0');
        status = U_ZERO_ERROR;
        needed = udat_format(it->second, milliseconds, out.data(), static_cast<int32_t>(out.size()), nullptr, &status);
    }
    if (U_FAILURE(status) || needed <= 0) return {};
    out.resize(static_cast<std::size_t>(needed));
    return unicode::fromUTF16(out).value_or(std::string());
}

// --- PatternRenderer ---

std::pair<std::string, std::string> PatternRenderer::split(std::string_view name, FileKind kind) {
    if (kind == FileKind::directory) return {std::string(name), {}};
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return {std::string(name), {}};
    return {std::string(name.substr(0, dot)), std::string(name.substr(dot + 1))};
}

Rendered PatternRenderer::render(const std::vector<PatternToken>& tokens, const RenderContext& context,
                                 const RenameRule& rule, FormatterCache& cache) {
    Rendered out;
    for (const PatternToken& token : tokens) {
        switch (token.kind) {
        case PatternToken::Kind::literal: out.text += token.text; break;
        case PatternToken::Kind::name:
            out.text += token.range ? selectRange(context.name, *token.range) : context.name;
            break;
        case PatternToken::Kind::ext:
            out.text += token.range ? selectRange(context.ext, *token.range) : context.ext;
            break;
        case PatternToken::Kind::counter: out.text += counterText(token, rule, context.index); break;
        case PatternToken::Kind::date:
        case PatternToken::Kind::time: {
            const std::string_view fallback = token.kind == PatternToken::Kind::date ? "yyyy-MM-dd" : "HH-mm-ss";
            const std::string text = cache.format(token.format ? std::string_view(*token.format) : fallback, context.modified);
            if (text.empty()) out.hasUnknown = true;
            out.text += text;
            break;
        }
        case PatternToken::Kind::unknown:
            out.text += token.text;
            out.hasUnknown = true;
            break;
        case PatternToken::Kind::parent: out.text += context.parent; break;
        }
    }
    return out;
}

std::optional<Rendered> PatternRenderer::newName(const Entry& entry, const std::vector<PatternToken>& nameTokens,
                                                 const std::vector<PatternToken>& extensionTokens,
                                                 const CompiledRule& rule, FormatterCache& cache,
                                                 const filekitcore::Regex::StopProbe& stop) {
    auto [name, ext] = split(entry.currentName, entry.kind);
    RenderContext context{std::move(name), std::move(ext), std::string(entry.parent), entry.modified, entry.index};
    Rendered n = render(nameTokens, context, rule.rule(), cache);
    Rendered e = render(extensionTokens, context, rule.rule(), cache);
    const CaseMode mode = rule.rule().caseMode;
    Rendered out;
    out.hasUnknown = n.hasUnknown || e.hasUnknown;
    if (rule.rule().searchIncludesExtension && !e.text.empty()) {
        auto replaced = SearchReplace::apply(n.text + "." + e.text, rule, stop);
        if (!replaced) return std::nullopt;
        out.text = CaseFolding::apply(mode, *replaced);
        return out;
    }
    auto replaced = SearchReplace::apply(n.text, rule, stop);
    if (!replaced) return std::nullopt;
    out.text = CaseFolding::apply(mode, *replaced);
    if (!e.text.empty()) {
        out.text += '.';
        out.text += e.text;
    }
    return out;
}

// --- CaseFolding ---

std::string CaseFolding::apply(CaseMode mode, std::string_view text) {
    if (mode == CaseMode::unchanged) return std::string(text);
    const LenientText lenient(text);
    const std::string& valid = lenient.valid();
    // A character that holds bytes which are not UTF-8 keeps them.
    const auto upperCharacter = [&](std::size_t begin, std::size_t end) {
        return lenient.hasStandIn(begin, end) ? lenient.original(begin, end) : upperCased(lenient.valid(begin, end));
    };
    switch (mode) {
    case CaseMode::unchanged: break;
    case CaseMode::lower: return lenient.mapped([](std::string_view run) { return unicode::lowercased(run); });
    case CaseMode::upper: return lenient.mapped([](std::string_view run) { return unicode::uppercased(run); });
    case CaseMode::firstUpper: {
        if (valid.empty()) return valid;
        const std::vector<std::size_t> bounds = boundaries(valid);
        return upperCharacter(0, bounds[1]) + lenient.original(bounds[1], valid.size());
    }
    case CaseMode::eachWordUpper: {
        const std::vector<std::size_t> bounds = boundaries(valid);
        std::string out;
        out.reserve(valid.size());
        bool wordStart = true;
        for (std::size_t i = 0; i + 1 < bounds.size(); ++i) {
            const std::string_view c = lenient.valid(bounds[i], bounds[i + 1]);
            const bool separator = isWordSeparator(c);
            if (!separator && wordStart) {
                out += upperCharacter(bounds[i], bounds[i + 1]);
            } else {
                out += lenient.original(bounds[i], bounds[i + 1]);
            }
            wordStart = separator;
        }
        return out;
    }
    }
    return std::string(text);
}

// --- SearchReplace ---

std::optional<std::string> SearchReplace::apply(std::string_view text, const CompiledRule& rule,
                                                const filekitcore::Regex::StopProbe& stop) {
    const RenameRule& r = rule.rule();
    if (r.search.empty()) return std::string(text);
    if (!rule.regex()) return replacingOccurrences(text, r.search, r.replace, r.searchCaseSensitive);
    const LenientText lenient(text);
    const std::string& valid = lenient.valid();
    auto found = rule.regex()->matches(valid, stop);
    if (!found) {
        if (found.error().kind == filekitcore::RegexError::Kind::stopped) return std::nullopt;
        return std::string(text);
    }
    std::string out;
    std::size_t cursor = 0;
    for (const filekitcore::RegexMatch& match : *found) {
        if (match.range.begin < cursor) continue;
        out += lenient.original(cursor, match.range.begin);
        out += substituting(r.replace, match, [&](const filekitcore::ByteRange& range) {
            return lenient.original(range.begin, range.end);
        });
        cursor = match.range.end;
    }
    out += lenient.original(cursor, valid.size());
    return out;
}

namespace {

// Plain ASCII without a carriage return: every byte is one character (a CR may join an LF).
bool isPlainASCII(std::string_view text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80 || c == '\r') return false;
    return true;
}

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// replacingOccurrences for a text and a search text of plain ASCII: the same walk, a byte at a time.
std::string replacingASCII(std::string_view text, std::string_view search, std::string_view replacement,
                           bool caseSensitive) {
    const std::size_t n = search.size();
    auto matchesAt = [&](std::size_t p) {
        if (caseSensitive) return text.compare(p, n, search) == 0;
        for (std::size_t j = 0; j < n; ++j)
            if (asciiLower(text[p + j]) != asciiLower(search[j])) return false;
        return true;
    };
    std::string out;
    out.reserve(text.size() + replacement.size());
    std::size_t p = 0;
    while (p + n <= text.size()) {
        if (matchesAt(p)) {
            out += replacement;
            p += n;
        } else {
            out += text[p];
            ++p;
        }
    }
    out += text.substr(p);
    return out;
}

}  // namespace

std::string SearchReplace::replacingOccurrences(std::string_view text, std::string_view search,
                                                std::string_view replacement, bool caseSensitive) {
    if (search.empty()) return std::string(text);
    if (isPlainASCII(text) && isPlainASCII(search)) return replacingASCII(text, search, replacement, caseSensitive);
    const LenientText lenient(text);
    const std::string& valid = lenient.valid();
    const LenientText needle(validText(search));
    const std::vector<std::size_t> bounds = boundaries(valid);
    const std::vector<std::size_t> needleBounds = boundaries(needle.valid());
    const std::size_t length = bounds.size() - 1;
    const std::size_t n = needleBounds.size() - 1;
    if (n > length) return std::string(text);
    const std::vector<std::string> keys = characterKeys(lenient, bounds, caseSensitive);
    const std::vector<std::string> needleKeys = characterKeys(needle, needleBounds, caseSensitive);
    std::string out;
    out.reserve(valid.size());
    std::size_t p = 0;
    while (p + n <= length) {
        bool matches = true;
        for (std::size_t j = 0; j < n && matches; ++j) matches = keys[p + j] == needleKeys[j];
        if (matches) {
            out += replacement;
            p += n;
        } else {
            out += lenient.original(bounds[p], bounds[p + 1]);
            ++p;
        }
    }
    out += lenient.original(bounds[p], valid.size());
    return out;
}

std::string SearchReplace::substitute(std::string_view templateText, std::string_view text,
                                      const filekitcore::RegexMatch& match) {
    return substituting(templateText, match, [text](const filekitcore::ByteRange& range) {
        return std::string(text.substr(range.begin, range.end - range.begin));
    });
}

std::string SearchReplace::substituting(std::string_view templateText, const filekitcore::RegexMatch& match,
                                        const std::function<std::string(const filekitcore::ByteRange&)>& groupText) {
    const std::string valid = validText(templateText);
    const std::vector<std::size_t> bounds = boundaries(valid);
    const std::size_t count = bounds.size() - 1;
    const auto character = [&](std::size_t i) {
        return std::string_view(valid).substr(bounds[i], bounds[i + 1] - bounds[i]);
    };
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string_view c = character(i);
        if (c != "$" || i + 1 == count) {
            out += c;
            continue;
        }
        const std::string_view next = character(i + 1);
        if (next == "$") {
            out += '$';
            ++i;
            continue;
        }
        if (const auto group = digitValue(next)) {
            std::optional<filekitcore::ByteRange> range;
            if (*group == 0) {
                range = match.range;
            } else if (*group <= match.groups.size()) {
                range = match.groups[*group - 1];
            }
            if (range) out += groupText(*range);
            ++i;
            continue;
        }
        out += '$';
    }
    return out;
}

}  // namespace zorvik::batchrename
