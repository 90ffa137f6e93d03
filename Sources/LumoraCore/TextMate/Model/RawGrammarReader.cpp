#include "LumoraCore/TextMate/Model/RawGrammarReader.h"

#include <algorithm>
#include <limits>
#include <map>
#include <utility>

namespace zorvik::lumoracore {

// Named within the unnamed namespace, so that a unity batch with the tree decoder keeps the two
// files' helpers apart.
namespace {
namespace reading {

constexpr std::string_view locationKey = "$vscodeTextmateLocation";

// Real grammars nest a few dozen levels; deeper texts are left to the tree decoder, whose own
// limit then gives the answer, so that this reader's recursion stays shallow.
constexpr int maxReaderDepth = std::min(200, maxGrammarDecodingDepth);

// Thrown within the reader only: the text is not the plain case.
struct NotPlain {};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The length of the well-formed UTF-8 sequence at `at`, or 0 (the table of well-formed byte
// sequences: no overlong forms, no surrogates, nothing past U+10FFFF).
std::size_t sequenceLength(const char* at, const char* end) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(at[i]); };
    const auto left = static_cast<std::size_t>(end - at);
    const unsigned char lead = byte(0);
    const auto within = [&](std::size_t i, unsigned char low, unsigned char high) {
        return i < left && byte(i) >= low && byte(i) <= high;
    };
    if (lead >= 0xC2 && lead <= 0xDF) return within(1, 0x80, 0xBF) ? 2 : 0;
    if (lead >= 0xE0 && lead <= 0xEF) {
        const unsigned char low = lead == 0xE0 ? 0xA0 : 0x80;
        const unsigned char high = lead == 0xED ? 0x9F : 0xBF;
        return within(1, low, high) && within(2, 0x80, 0xBF) ? 3 : 0;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        const unsigned char low = lead == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = lead == 0xF4 ? 0x8F : 0xBF;
        return within(1, low, high) && within(2, 0x80, 0xBF) && within(3, 0x80, 0xBF) ? 4 : 0;
    }
    return 0;
}

void appendUTF8(std::string& out, std::uint32_t scalar) {
    if (scalar < 0x80) {
        out.push_back(static_cast<char>(scalar));
    } else if (scalar < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (scalar >> 6)));
        out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
    } else if (scalar < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (scalar >> 12)));
        out.push_back(static_cast<char>(0x80 | ((scalar >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (scalar >> 18)));
        out.push_back(static_cast<char>(0x80 | ((scalar >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((scalar >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
    }
}

// Marks a member name as seen in an object; a name met twice is not the plain case.
void once(unsigned& seen, unsigned bit) {
    if (seen & bit) throw NotPlain();
    seen |= bit;
}

}  // namespace reading
}  // namespace

std::optional<RawGrammar> RawGrammarReader::read(std::string_view json, bool recordInjectionOrder) {
    try {
        RawGrammarReader reader(json);
        RawGrammar grammar = reader.grammar(recordInjectionOrder);
        reader.skipSpace();
        if (reader.at_ != reader.end_) return std::nullopt;
        return grammar;
    } catch (const reading::NotPlain&) {
        return std::nullopt;
    }
}

void RawGrammarReader::notPlain() { throw reading::NotPlain(); }

void RawGrammarReader::skipSpace() {
    while (at_ < end_ && (*at_ == ' ' || *at_ == '\n' || *at_ == '\r' || *at_ == '\t')) ++at_;
}

char RawGrammarReader::next() {
    skipSpace();
    if (at_ >= end_) notPlain();
    return *at_;
}

void RawGrammarReader::expect(char byte) {
    if (next() != byte) notPlain();
    ++at_;
}

void RawGrammarReader::word(std::string_view literal) {
    if (static_cast<std::size_t>(end_ - at_) < literal.size() || std::string_view(at_, literal.size()) != literal)
        notPlain();
    at_ += literal.size();
}

bool RawGrammarReader::null() {
    if (next() != 'n') return false;
    word("null");
    return true;
}

void RawGrammarReader::enter() {
    if (++depth_ > reading::maxReaderDepth) notPlain();
}

std::string_view RawGrammarReader::literal(std::string& decoded) {
    expect('"');
    const char* begin = at_;
    // Plain bytes and well-formed UTF-8 stay in the text; an escape starts a decoded copy.
    for (;;) {
        if (at_ >= end_) notPlain();
        const auto c = static_cast<unsigned char>(*at_);
        if (c == '"') {
            const std::string_view view(begin, static_cast<std::size_t>(at_ - begin));
            ++at_;
            return view;
        }
        if (c == '\\') break;
        if (c < 0x20) notPlain();
        if (c < 0x80) {
            ++at_;
            continue;
        }
        const std::size_t length = reading::sequenceLength(at_, end_);
        if (length == 0) notPlain();
        at_ += length;
    }
    decoded.assign(begin, at_);
    for (;;) {
        const char* run = at_;
        while (at_ < end_) {
            const auto c = static_cast<unsigned char>(*at_);
            if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
            ++at_;
        }
        decoded.append(run, at_);
        if (at_ >= end_) notPlain();
        const auto c = static_cast<unsigned char>(*at_);
        if (c == '"') {
            ++at_;
            return decoded;
        }
        if (c == '\\') {
            escape(decoded);
            continue;
        }
        if (c < 0x20) notPlain();
        const std::size_t length = reading::sequenceLength(at_, end_);
        if (length == 0) notPlain();
        decoded.append(at_, length);
        at_ += length;
    }
}

void RawGrammarReader::escape(std::string& decoded) {
    ++at_;  // the backslash
    if (at_ >= end_) notPlain();
    const char kind = *at_++;
    const auto hex4 = [&]() -> std::uint32_t {
        if (end_ - at_ < 4) notPlain();
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const char h = *at_++;
            value <<= 4;
            if (h >= '0' && h <= '9') {
                value |= static_cast<std::uint32_t>(h - '0');
            } else if (h >= 'a' && h <= 'f') {
                value |= static_cast<std::uint32_t>(h - 'a' + 10);
            } else if (h >= 'A' && h <= 'F') {
                value |= static_cast<std::uint32_t>(h - 'A' + 10);
            } else {
                notPlain();
            }
        }
        return value;
    };
    switch (kind) {
        case '"': decoded.push_back('"'); return;
        case '\\': decoded.push_back('\\'); return;
        case '/': decoded.push_back('/'); return;
        case 'b': decoded.push_back('\b'); return;
        case 'f': decoded.push_back('\f'); return;
        case 'n': decoded.push_back('\n'); return;
        case 'r': decoded.push_back('\r'); return;
        case 't': decoded.push_back('\t'); return;
        case 'u': {
            std::uint32_t scalar = hex4();
            if (scalar >= 0xDC00 && scalar <= 0xDFFF) notPlain();
            if (scalar >= 0xD800 && scalar <= 0xDBFF) {
                // Only a high surrogate followed by a low one stands for a scalar.
                if (end_ - at_ < 2 || at_[0] != '\\' || at_[1] != 'u') notPlain();
                at_ += 2;
                const std::uint32_t low = hex4();
                if (low < 0xDC00 || low > 0xDFFF) notPlain();
                scalar = 0x10000 + ((scalar - 0xD800) << 10) + (low - 0xDC00);
            }
            reading::appendUTF8(decoded, scalar);
            return;
        }
        default: notPlain();
    }
}

std::string RawGrammarReader::string() {
    std::string decoded;
    const std::string_view view = literal(decoded);
    if (!decoded.empty() && view.data() == decoded.data()) return decoded;
    return std::string(view);
}

std::int64_t RawGrammarReader::integer() {
    bool negative = false;
    if (next() == '-') {
        negative = true;
        ++at_;
    }
    if (at_ >= end_ || !reading::isDigit(*at_)) notPlain();
    if (*at_ == '0' && at_ + 1 < end_ && reading::isDigit(at_[1])) notPlain();  // no leading zeros in JSON
    std::uint64_t value = 0;
    while (at_ < end_ && reading::isDigit(*at_)) {
        const auto digit = static_cast<std::uint64_t>(*at_ - '0');
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) notPlain();
        value = value * 10 + digit;
        ++at_;
    }
    // A fraction or an exponent is read by the tree decoder, which decides whether it is whole.
    if (at_ < end_ && (*at_ == '.' || *at_ == 'e' || *at_ == 'E')) notPlain();
    constexpr auto largest = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (!negative) {
        if (value > largest) notPlain();
        return static_cast<std::int64_t>(value);
    }
    if (value > largest + 1) notPlain();
    if (value == largest + 1) return std::numeric_limits<std::int64_t>::min();
    return -static_cast<std::int64_t>(value);
}

void RawGrammarReader::skipNumber() {
    if (*at_ == '-') ++at_;
    const auto digits = [&] {
        if (at_ >= end_ || !reading::isDigit(*at_)) notPlain();
        while (at_ < end_ && reading::isDigit(*at_)) ++at_;
    };
    if (at_ < end_ && *at_ == '0') {
        ++at_;
    } else {
        digits();
    }
    if (at_ < end_ && *at_ == '.') {
        ++at_;
        digits();
    }
    if (at_ < end_ && (*at_ == 'e' || *at_ == 'E')) {
        ++at_;
        if (at_ < end_ && (*at_ == '+' || *at_ == '-')) ++at_;
        digits();
    }
}

void RawGrammarReader::skipValue() {
    switch (next()) {
        case '"': literal(key_); return;
        case '{':
            enter();
            members([&](std::string_view) { skipValue(); });
            leave();
            return;
        case '[':
            enter();
            elements([&] { skipValue(); });
            leave();
            return;
        case 't': word("true"); return;
        case 'f': word("false"); return;
        case 'n': word("null"); return;
        default:
            if (*at_ != '-' && !reading::isDigit(*at_)) notPlain();
            skipNumber();
            return;
    }
}

template <class Each>
void RawGrammarReader::members(Each&& each) {
    expect('{');
    if (next() == '}') {
        ++at_;
        return;
    }
    for (;;) {
        const std::string_view name = literal(key_);
        expect(':');
        each(name);
        const char after = next();
        ++at_;
        if (after == ',') continue;
        if (after == '}') return;
        notPlain();
    }
}

template <class Each>
void RawGrammarReader::elements(Each&& each) {
    expect('[');
    if (next() == ']') {
        ++at_;
        return;
    }
    for (;;) {
        each();
        const char after = next();
        ++at_;
        if (after == ',') continue;
        if (after == ']') return;
        notPlain();
    }
}

RawGrammar RawGrammarReader::grammar(bool recordInjectionOrder) {
    if (next() != '{') notPlain();
    enter();
    RawGrammar out;
    unsigned seen = 0;
    members([&](std::string_view name) {
        if (name == "repository") {
            reading::once(seen, 1u << 0);
            if (!null()) out.repository = collection();
        } else if (name == "scopeName") {
            reading::once(seen, 1u << 1);
            out.scopeName = string();
        } else if (name == "patterns") {
            reading::once(seen, 1u << 2);
            if (!null()) out.patterns = ruleList();
        } else if (name == "injections") {
            reading::once(seen, 1u << 3);
            if (null()) return;
            if (next() != '{') notPlain();
            enter();
            std::map<std::string, RawRule> injections;
            std::vector<std::string> order;
            members([&](std::string_view key) {
                std::string selector(key);
                RawRule injected = rule();
                if (!injections.emplace(selector, std::move(injected)).second) notPlain();
                if (recordInjectionOrder) order.push_back(std::move(selector));
            });
            leave();
            out.injections = std::move(injections);
            if (recordInjectionOrder) out.injectionKeyOrder = std::move(order);
        } else if (name == "injectionSelector") {
            reading::once(seen, 1u << 4);
            if (!null()) out.injectionSelector = string();
        } else if (name == "fileTypes") {
            reading::once(seen, 1u << 5);
            if (!null()) out.fileTypes = textList();
        } else if (name == "name") {
            reading::once(seen, 1u << 6);
            if (!null()) out.name = string();
        } else if (name == "firstLineMatch") {
            reading::once(seen, 1u << 7);
            if (!null()) out.firstLineMatch = string();
        } else if (name == reading::locationKey) {
            reading::once(seen, 1u << 8);
            if (!null()) out.location = location();
        } else {
            skipValue();
        }
    });
    leave();
    if (!(seen & (1u << 1))) notPlain();  // the scope name is required
    return out;
}

RawRule RawGrammarReader::rule() {
    // A rule written as a text or an array stands for the empty rule; its contents are dropped.
    const char first = next();
    if (first == '"' || first == '[') {
        skipValue();
        return RawRule();
    }
    if (first != '{') notPlain();
    enter();
    RawRule::Storage body;
    unsigned seen = 0;
    members([&](std::string_view name) {
        const auto text = [&](unsigned bit, std::optional<std::string>& field) {
            reading::once(seen, bit);
            if (!null()) field = string();
        };
        const auto rules = [&](unsigned bit, OutOfLineOptional<RawRuleCollection>& field) {
            reading::once(seen, bit);
            if (!null()) field = std::optional<RawRuleCollection>(collection());
        };
        if (name == "include") {
            text(1u << 0, body.include);
        } else if (name == "name") {
            text(1u << 1, body.name);
        } else if (name == "contentName") {
            text(1u << 2, body.contentName);
        } else if (name == "match") {
            text(1u << 3, body.match);
        } else if (name == "captures") {
            rules(1u << 4, body.captures);
        } else if (name == "begin") {
            text(1u << 5, body.begin);
        } else if (name == "beginCaptures") {
            rules(1u << 6, body.beginCaptures);
        } else if (name == "end") {
            text(1u << 7, body.end);
        } else if (name == "endCaptures") {
            rules(1u << 8, body.endCaptures);
        } else if (name == "while") {
            text(1u << 9, body.whilePattern);
        } else if (name == "whileCaptures") {
            rules(1u << 10, body.whileCaptures);
        } else if (name == "patterns") {
            reading::once(seen, 1u << 11);
            if (!null()) body.patterns = ruleList();
        } else if (name == "repository") {
            rules(1u << 12, body.repository);
        } else if (name == "applyEndPatternLast") {
            reading::once(seen, 1u << 13);
            if (null()) return;
            const char c = next();
            if (c == 't') {
                word("true");
                body.applyEndPatternLast = true;
            } else if (c == 'f') {
                word("false");
                body.applyEndPatternLast = false;
            } else {
                // Older grammars write it as a number.
                body.applyEndPatternLast = integer() != 0;
            }
        } else if (name == reading::locationKey) {
            reading::once(seen, 1u << 14);
            if (!null()) body.location = location();
        } else {
            skipValue();
        }
    });
    leave();
    return RawRule(std::move(body));
}

RawRuleCollection RawGrammarReader::collection() {
    RawRuleCollection out;
    const char first = next();
    if (first == '[') {
        enter();
        std::size_t position = 0;
        elements([&] {
            // A null still takes its position.
            if (!null()) out.rules_.emplace(std::to_string(position), rule());
            ++position;
        });
        out.encodedAsArray_ = true;
        leave();
        return out;
    }
    if (first != '{') notPlain();
    enter();
    bool located = false;
    std::vector<std::string> nulls;  // names given as null, so that a repeat is still noticed
    members([&](std::string_view key) {
        if (key == reading::locationKey) {
            if (located) notPlain();
            located = true;
            if (!null()) out.location_ = location();
            return;
        }
        std::string name(key);
        const bool taken = out.rules_.contains(name) || std::find(nulls.begin(), nulls.end(), name) != nulls.end();
        if (taken) notPlain();
        if (null()) {
            nulls.push_back(std::move(name));
            return;
        }
        RawRule element = rule();
        out.rules_.emplace(std::move(name), std::move(element));
    });
    leave();
    return out;
}

std::vector<RawRule> RawGrammarReader::ruleList() {
    if (next() != '[') notPlain();
    enter();
    std::vector<RawRule> out;
    elements([&] { out.push_back(rule()); });
    leave();
    return out;
}

std::vector<std::string> RawGrammarReader::textList() {
    if (next() != '[') notPlain();
    enter();
    std::vector<std::string> out;
    elements([&] { out.push_back(string()); });
    leave();
    return out;
}

TextMateLocation RawGrammarReader::location() {
    if (next() != '{') notPlain();
    enter();
    TextMateLocation out;
    unsigned seen = 0;
    members([&](std::string_view name) {
        if (name == "filename") {
            reading::once(seen, 1u << 0);
            if (!null()) out.filename = string();
        } else if (name == "line") {
            reading::once(seen, 1u << 1);
            out.line = integer();
        } else if (name == "char") {
            reading::once(seen, 1u << 2);
            out.character = integer();
        } else {
            skipValue();
        }
    });
    leave();
    if ((seen & 6u) != 6u) notPlain();  // line and character are required
    return out;
}

}  // namespace zorvik::lumoracore
