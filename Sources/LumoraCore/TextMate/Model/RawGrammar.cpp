#include "LumoraCore/TextMate/Model/RawGrammar.h"

#include "LumoraCore/TextMate/Model/JSONKeyOrder.h"
#include "LumoraCore/TextMate/Model/RawGrammarCoding.h"
#include "LumoraCore/TextMate/Model/RawGrammarReader.h"

#include <fmt/format.h>

#include <cmath>
#include <limits>

namespace zorvik::lumoracore {

namespace {

constexpr const char* locationKey = "$vscodeTextmateLocation";

const char* kindName(const nlohmann::json& value) {
    switch (value.type()) {
        case nlohmann::json::value_t::null: return "null";
        case nlohmann::json::value_t::object: return "an object";
        case nlohmann::json::value_t::array: return "an array";
        case nlohmann::json::value_t::string: return "a text";
        case nlohmann::json::value_t::boolean: return "a boolean";
        case nlohmann::json::value_t::number_integer:
        case nlohmann::json::value_t::number_unsigned:
        case nlohmann::json::value_t::number_float: return "a number";
        default: return "another value";
    }
}

// A key that reads as a decimal integer: an optional sign, one or more digits, within 64 bits.
std::optional<std::int64_t> decimalPosition(const std::string& key) {
    std::size_t i = 0;
    bool negative = false;
    if (i < key.size() && (key[i] == '+' || key[i] == '-')) {
        negative = key[i] == '-';
        ++i;
    }
    if (i == key.size()) return std::nullopt;
    // Accumulated as a negative number, whose range holds the smallest value too.
    std::int64_t value = 0;
    for (; i < key.size(); ++i) {
        const char c = key[i];
        if (c < '0' || c > '9') return std::nullopt;
        const int digit = c - '0';
        if (value < (std::numeric_limits<std::int64_t>::min() + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        if (value == std::numeric_limits<std::int64_t>::min()) return std::nullopt;
        value = -value;
    }
    return value;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Errors

std::string GrammarDecodingError::describe() const {
    const char* kindText = "data corrupted";
    switch (kind) {
        case Kind::dataCorrupted: break;
        case Kind::typeMismatch: kindText = "type mismatch"; break;
        case Kind::keyNotFound: kindText = "key not found"; break;
        case Kind::valueNotFound: kindText = "value not found"; break;
        case Kind::tooDeep: kindText = "nested too deeply"; break;
    }
    if (codingPath.empty()) return fmt::format("grammar decoding: {}: {}", kindText, message);
    return fmt::format("grammar decoding: {} at {}: {}", kindText, codingPath, message);
}

// ---------------------------------------------------------------------------------------------
// RawRule

RawRule::RawRule() : body_(std::make_shared<Storage>()) {}

RawRule::RawRule(std::optional<std::string> include, std::optional<std::string> name,
                 std::optional<std::string> contentName, std::optional<std::string> match,
                 std::optional<RawRuleCollection> captures, std::optional<std::string> begin,
                 std::optional<RawRuleCollection> beginCaptures, std::optional<std::string> end,
                 std::optional<RawRuleCollection> endCaptures, std::optional<std::string> whilePattern,
                 std::optional<RawRuleCollection> whileCaptures, std::optional<std::vector<RawRule>> patterns,
                 std::optional<RawRuleCollection> repository, std::optional<bool> applyEndPatternLast,
                 std::optional<TextMateLocation> location)
    : body_(std::make_shared<Storage>(Storage{
          std::move(include), std::move(name), std::move(contentName), std::move(match), std::move(captures),
          std::move(begin), std::move(beginCaptures), std::move(end), std::move(endCaptures), std::move(whilePattern),
          std::move(whileCaptures), std::move(patterns), std::move(repository), applyEndPatternLast,
          std::move(location)})) {}

RawRule::RawRule(Storage body) : body_(std::make_shared<Storage>(std::move(body))) {}

RawRule::Storage& RawRule::mutableBody() {
    // A shared body is copied before the write; the other copies keep the old one.
    if (body_.use_count() != 1) body_ = std::make_shared<Storage>(*body_);
    return *body_;
}

bool RawRule::operator==(const RawRule& other) const { return body_ == other.body_ || *body_ == *other.body_; }

#define ZORVIK_RAW_RULE_FIELD(Type, field, Setter)                                                      \
    const std::optional<Type>& RawRule::field() const { return body_->field; }                          \
    void RawRule::Setter(std::optional<Type> value) { mutableBody().field = std::move(value); }

#define ZORVIK_RAW_RULE_OUT_OF_LINE_FIELD(Type, field, Setter)                                         \
    const std::optional<Type>& RawRule::field() const { return body_->field.get(); }                    \
    void RawRule::Setter(std::optional<Type> value) { mutableBody().field = std::move(value); }

ZORVIK_RAW_RULE_FIELD(std::string, include, setInclude)
ZORVIK_RAW_RULE_FIELD(std::string, name, setName)
ZORVIK_RAW_RULE_FIELD(std::string, contentName, setContentName)
ZORVIK_RAW_RULE_FIELD(std::string, match, setMatch)
ZORVIK_RAW_RULE_OUT_OF_LINE_FIELD(RawRuleCollection, captures, setCaptures)
ZORVIK_RAW_RULE_FIELD(std::string, begin, setBegin)
ZORVIK_RAW_RULE_OUT_OF_LINE_FIELD(RawRuleCollection, beginCaptures, setBeginCaptures)
ZORVIK_RAW_RULE_FIELD(std::string, end, setEnd)
ZORVIK_RAW_RULE_OUT_OF_LINE_FIELD(RawRuleCollection, endCaptures, setEndCaptures)
ZORVIK_RAW_RULE_FIELD(std::string, whilePattern, setWhilePattern)
ZORVIK_RAW_RULE_OUT_OF_LINE_FIELD(RawRuleCollection, whileCaptures, setWhileCaptures)
ZORVIK_RAW_RULE_FIELD(std::vector<RawRule>, patterns, setPatterns)
ZORVIK_RAW_RULE_OUT_OF_LINE_FIELD(RawRuleCollection, repository, setRepository)
ZORVIK_RAW_RULE_FIELD(bool, applyEndPatternLast, setApplyEndPatternLast)
ZORVIK_RAW_RULE_OUT_OF_LINE_FIELD(TextMateLocation, location, setLocation)

#undef ZORVIK_RAW_RULE_FIELD
#undef ZORVIK_RAW_RULE_OUT_OF_LINE_FIELD

// ---------------------------------------------------------------------------------------------
// RawRuleCollection

RawRuleCollection::RawRuleCollection(const std::vector<std::pair<std::string, RawRule>>& pairs) {
    for (const auto& [key, rule] : pairs) rules_.emplace(key, rule);
}

std::optional<RawRule> RawRuleCollection::operator[](const std::string& key) const {
    const auto it = rules_.find(key);
    if (it == rules_.end()) return std::nullopt;
    return it->second;
}

void RawRuleCollection::set(const std::string& key, std::optional<RawRule> rule) {
    if (!rule) {
        rules_.erase(key);
        return;
    }
    rules_.insert_or_assign(key, std::move(*rule));
}

std::vector<std::string> RawRuleCollection::keys() const {
    std::vector<std::string> out;
    out.reserve(rules_.size());
    for (const auto& entry : rules_) out.push_back(entry.first);
    return out;
}

std::vector<RawRule> RawRuleCollection::values() const {
    std::vector<RawRule> out;
    out.reserve(rules_.size());
    for (const auto& entry : rules_) out.push_back(entry.second);
    return out;
}

// ---------------------------------------------------------------------------------------------
// Decoding

GrammarDecodingError RawGrammarCoding::failure(Kind kind, std::string message) const {
    std::string joined;
    for (const std::string& component : path) {
        if (!joined.empty()) joined += '.';
        joined += component;
    }
    return GrammarDecodingError(kind, std::move(joined), std::move(message));
}

std::unexpected<GrammarDecodingError> RawGrammarCoding::mismatch(const json& value, const char* expected) const {
    if (value.is_null()) return fail(Kind::valueNotFound, fmt::format("expected {}, found null", expected));
    return fail(Kind::typeMismatch, fmt::format("expected {}, found {}", expected, kindName(value)));
}

RawGrammarCoding::Result<bool> RawGrammarCoding::enter() {
    if (++depth > maxGrammarDecodingDepth)
        return fail(Kind::tooDeep, fmt::format("nested deeper than {} levels", maxGrammarDecodingDepth));
    return true;
}

RawGrammarCoding::Result<std::string> RawGrammarCoding::text(const json& value) {
    if (!value.is_string()) return mismatch(value, "a text");
    return value.get_ref<const std::string&>();
}

RawGrammarCoding::Result<std::int64_t> RawGrammarCoding::integer(const json& value) {
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        const auto v = value.get<std::uint64_t>();
        if (v <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return static_cast<std::int64_t>(v);
        return fail(Kind::dataCorrupted, "number does not fit a 64-bit integer");
    }
    if (value.is_number_float()) {
        // A number written with a fraction or exponent that is still a whole number counts.
        const double v = value.get<double>();
        if (std::isfinite(v) && std::trunc(v) == v && v >= -9223372036854775808.0 && v < 9223372036854775808.0)
            return static_cast<std::int64_t>(v);
        return fail(Kind::dataCorrupted, "number is not a 64-bit integer");
    }
    return mismatch(value, "an integer");
}

RawGrammarCoding::Result<std::vector<std::string>> RawGrammarCoding::textList(const json& value) {
    if (!value.is_array()) return mismatch(value, "an array");
    std::vector<std::string> out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (!value[i].is_string()) {
            path.push_back(std::to_string(i));
            return mismatch(value[i], "a text");
        }
        out.push_back(value[i].get_ref<const std::string&>());
    }
    return out;
}

RawGrammarCoding::Result<TextMateLocation> RawGrammarCoding::location(const json& value) {
    if (!value.is_object()) return mismatch(value, "an object");
    TextMateLocation out;
    auto filename = optional<std::string>(value, "filename", &RawGrammarCoding::text);
    if (!filename) return std::unexpected(filename.error());
    out.filename = std::move(*filename);
    auto line = required<std::int64_t>(value, "line", &RawGrammarCoding::integer);
    if (!line) return std::unexpected(line.error());
    out.line = *line;
    auto character = required<std::int64_t>(value, "char", &RawGrammarCoding::integer);
    if (!character) return std::unexpected(character.error());
    out.character = *character;
    return out;
}

RawGrammarCoding::Result<std::vector<RawRule>> RawGrammarCoding::ruleList(const json& value) {
    if (!value.is_array()) return mismatch(value, "an array");
    if (auto entered = enter(); !entered) return std::unexpected(entered.error());
    std::vector<RawRule> out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        path.push_back(std::to_string(i));
        auto element = rule(value[i]);
        if (!element) return std::unexpected(std::move(element).error());
        path.pop_back();
        out.push_back(std::move(*element));
    }
    leave();
    return out;
}

RawGrammarCoding::Result<RawRuleCollection> RawGrammarCoding::collection(const json& value) {
    RawRuleCollection out;
    if (value.is_array()) {
        if (auto entered = enter(); !entered) return std::unexpected(entered.error());
        for (std::size_t i = 0; i < value.size(); ++i) {
            if (value[i].is_null()) continue;  // the position still counts
            path.push_back(std::to_string(i));
            auto element = rule(value[i]);
            if (!element) return std::unexpected(std::move(element).error());
            path.pop_back();
            out.rules_.emplace(std::to_string(i), std::move(*element));
        }
        out.encodedAsArray_ = true;
        leave();
        return out;
    }
    if (!value.is_object()) return mismatch(value, "an object or an array");
    if (auto entered = enter(); !entered) return std::unexpected(entered.error());
    for (const auto& [key, member] : value.items()) {
        if (key == locationKey) {
            if (member.is_null()) continue;
            path.push_back(key);
            auto where = location(member);
            if (!where) return std::unexpected(std::move(where).error());
            path.pop_back();
            out.location_ = std::move(*where);
            continue;
        }
        if (member.is_null()) continue;
        path.push_back(key);
        auto element = rule(member);
        if (!element) return std::unexpected(std::move(element).error());
        path.pop_back();
        out.rules_.emplace(key, std::move(*element));
    }
    leave();
    return out;
}

RawGrammarCoding::Result<RawRule> RawGrammarCoding::rule(const json& value) {
    // A rule written as a text or an array stands for the empty rule; its contents are dropped.
    if (value.is_string() || value.is_array()) return RawRule();
    if (!value.is_object()) return mismatch(value, "an object");
    if (auto entered = enter(); !entered) return std::unexpected(entered.error());
    RawRule::Storage body;

    if (const auto it = value.find("applyEndPatternLast"); it != value.end() && !it->is_null()) {
        path.emplace_back("applyEndPatternLast");
        if (it->is_boolean()) {
            body.applyEndPatternLast = it->get<bool>();
        } else {
            // Older grammars write it as a number.
            auto number = integer(*it);
            if (!number) return std::unexpected(std::move(number).error());
            body.applyEndPatternLast = *number != 0;
        }
        path.pop_back();
    }

#define ZORVIK_DECODE(field, key, Type, decoder)                                   \
    {                                                                              \
        auto decoded = optional<Type>(value, key, &RawGrammarCoding::decoder);     \
        if (!decoded) return std::unexpected(std::move(decoded).error());          \
        body.field = std::move(*decoded);                                          \
    }
    ZORVIK_DECODE(include, "include", std::string, text)
    ZORVIK_DECODE(name, "name", std::string, text)
    ZORVIK_DECODE(contentName, "contentName", std::string, text)
    ZORVIK_DECODE(match, "match", std::string, text)
    ZORVIK_DECODE(captures, "captures", RawRuleCollection, collection)
    ZORVIK_DECODE(begin, "begin", std::string, text)
    ZORVIK_DECODE(beginCaptures, "beginCaptures", RawRuleCollection, collection)
    ZORVIK_DECODE(end, "end", std::string, text)
    ZORVIK_DECODE(endCaptures, "endCaptures", RawRuleCollection, collection)
    ZORVIK_DECODE(whilePattern, "while", std::string, text)
    ZORVIK_DECODE(whileCaptures, "whileCaptures", RawRuleCollection, collection)
    ZORVIK_DECODE(patterns, "patterns", std::vector<RawRule>, ruleList)
    ZORVIK_DECODE(repository, "repository", RawRuleCollection, collection)
    ZORVIK_DECODE(location, locationKey, TextMateLocation, location)
#undef ZORVIK_DECODE

    leave();
    return RawRule(std::move(body));
}

RawGrammarCoding::Result<RawGrammar> RawGrammarCoding::grammar(const json& value) {
    if (!value.is_object()) return mismatch(value, "an object");
    if (auto entered = enter(); !entered) return std::unexpected(entered.error());
    RawGrammar out;
    auto repository = optional<RawRuleCollection>(value, "repository", &RawGrammarCoding::collection);
    if (!repository) return std::unexpected(std::move(repository).error());
    if (*repository) out.repository = std::move(**repository);
    auto scopeName = required<std::string>(value, "scopeName", &RawGrammarCoding::text);
    if (!scopeName) return std::unexpected(std::move(scopeName).error());
    out.scopeName = std::move(*scopeName);
    auto patterns = optional<std::vector<RawRule>>(value, "patterns", &RawGrammarCoding::ruleList);
    if (!patterns) return std::unexpected(std::move(patterns).error());
    if (*patterns) out.patterns = std::move(**patterns);

    if (const auto it = value.find("injections"); it != value.end() && !it->is_null()) {
        path.emplace_back("injections");
        if (!it->is_object()) return mismatch(*it, "an object");
        if (auto entered = enter(); !entered) return std::unexpected(entered.error());
        std::map<std::string, RawRule> injections;
        for (const auto& [selector, member] : it->items()) {
            path.push_back(selector);
            auto injected = rule(member);
            if (!injected) return std::unexpected(std::move(injected).error());
            path.pop_back();
            injections.emplace(selector, std::move(*injected));
        }
        leave();
        path.pop_back();
        out.injections = std::move(injections);
    }

    auto injectionSelector = optional<std::string>(value, "injectionSelector", &RawGrammarCoding::text);
    if (!injectionSelector) return std::unexpected(std::move(injectionSelector).error());
    out.injectionSelector = std::move(*injectionSelector);
    auto fileTypes = optional<std::vector<std::string>>(value, "fileTypes", &RawGrammarCoding::textList);
    if (!fileTypes) return std::unexpected(std::move(fileTypes).error());
    out.fileTypes = std::move(*fileTypes);
    auto name = optional<std::string>(value, "name", &RawGrammarCoding::text);
    if (!name) return std::unexpected(std::move(name).error());
    out.name = std::move(*name);
    auto firstLineMatch = optional<std::string>(value, "firstLineMatch", &RawGrammarCoding::text);
    if (!firstLineMatch) return std::unexpected(std::move(firstLineMatch).error());
    out.firstLineMatch = std::move(*firstLineMatch);
    auto where = optional<TextMateLocation>(value, locationKey, &RawGrammarCoding::location);
    if (!where) return std::unexpected(std::move(where).error());
    out.location = std::move(*where);
    leave();
    return out;
}

// ---------------------------------------------------------------------------------------------
// Encoding

nlohmann::json RawGrammarCoding::encodeLocation(const TextMateLocation& location) {
    json out = json::object();
    if (location.filename) out["filename"] = *location.filename;
    out["line"] = location.line;
    out["char"] = location.character;
    return out;
}

nlohmann::json RawGrammarCoding::encodeCollection(const RawRuleCollection& collection) {
    if (!collection.encodedAsArray_) {
        json out = json::object();
        for (const auto& [key, rule] : collection.rules_) out[key] = encodeRule(rule);
        if (collection.location_) out[locationKey] = encodeLocation(*collection.location_);
        return out;
    }
    // Array form: keys that read as positions 0 and up; null where no key names a position.
    std::map<std::int64_t, const RawRule*> positions;
    for (const auto& [key, rule] : collection.rules_) {
        const auto position = decimalPosition(key);
        if (position && *position >= 0) positions.emplace(*position, &rule);  // the first key of a position wins
    }
    json out = json::array();
    if (positions.empty()) return out;
    const std::int64_t last = positions.rbegin()->first;
    for (std::int64_t i = 0; i <= last; ++i) {
        const auto it = positions.find(i);
        out.push_back(it == positions.end() ? json(nullptr) : encodeRule(*it->second));
    }
    return out;
}

nlohmann::json RawGrammarCoding::encodeRule(const RawRule& rule) {
    json out = json::object();
    if (rule.include()) out["include"] = *rule.include();
    if (rule.name()) out["name"] = *rule.name();
    if (rule.contentName()) out["contentName"] = *rule.contentName();
    if (rule.match()) out["match"] = *rule.match();
    if (rule.captures()) out["captures"] = encodeCollection(*rule.captures());
    if (rule.begin()) out["begin"] = *rule.begin();
    if (rule.beginCaptures()) out["beginCaptures"] = encodeCollection(*rule.beginCaptures());
    if (rule.end()) out["end"] = *rule.end();
    if (rule.endCaptures()) out["endCaptures"] = encodeCollection(*rule.endCaptures());
    if (rule.whilePattern()) out["while"] = *rule.whilePattern();
    if (rule.whileCaptures()) out["whileCaptures"] = encodeCollection(*rule.whileCaptures());
    if (rule.patterns()) {
        json list = json::array();
        for (const RawRule& p : *rule.patterns()) list.push_back(encodeRule(p));
        out["patterns"] = std::move(list);
    }
    if (rule.repository()) out["repository"] = encodeCollection(*rule.repository());
    if (rule.applyEndPatternLast()) out["applyEndPatternLast"] = *rule.applyEndPatternLast();
    if (rule.location()) out[locationKey] = encodeLocation(*rule.location());
    return out;
}

nlohmann::json RawGrammarCoding::encodeGrammar(const RawGrammar& grammar) {
    json out = json::object();
    out["repository"] = encodeCollection(grammar.repository);
    out["scopeName"] = grammar.scopeName;
    json list = json::array();
    for (const RawRule& p : grammar.patterns) list.push_back(encodeRule(p));
    out["patterns"] = std::move(list);
    if (grammar.injections) {
        json injections = json::object();
        for (const auto& [selector, rule] : *grammar.injections) injections[selector] = encodeRule(rule);
        out["injections"] = std::move(injections);
    }
    if (grammar.injectionSelector) out["injectionSelector"] = *grammar.injectionSelector;
    if (grammar.fileTypes) out["fileTypes"] = *grammar.fileTypes;
    if (grammar.name) out["name"] = *grammar.name;
    if (grammar.firstLineMatch) out["firstLineMatch"] = *grammar.firstLineMatch;
    if (grammar.location) out[locationKey] = encodeLocation(*grammar.location);
    return out;
}

// ---------------------------------------------------------------------------------------------
// RawGrammar

std::expected<RawGrammar, GrammarDecodingError> RawGrammar::decodeTree(const nlohmann::json& document) {
    return RawGrammarCoding{}.grammar(document);
}

std::expected<RawGrammar, GrammarDecodingError> RawGrammar::decode(std::string_view json) {
    // The plain case straight from the text; the rest (and every failure) through the tree.
    if (auto read = RawGrammarReader::read(json, false)) return std::move(*read);
    const auto document = nlohmann::json::parse(json.begin(), json.end(), nullptr, false);
    if (document.is_discarded())
        return std::unexpected(GrammarDecodingError(GrammarDecodingError::Kind::dataCorrupted, "", "not valid JSON"));
    return decodeTree(document);
}

std::expected<RawGrammar, GrammarDecodingError> RawGrammar::decodePreservingKeyOrder(std::string_view json) {
    if (auto read = RawGrammarReader::read(json, true)) return std::move(*read);
    auto grammar = decode(json);
    if (!grammar) return grammar;
    if (grammar->injections) grammar->injectionKeyOrder = JSONKeyOrder::keys({"injections"}, json);
    return grammar;
}

nlohmann::json RawGrammar::encode() const { return RawGrammarCoding::encodeGrammar(*this); }

std::vector<InjectionEntry> RawGrammar::orderedInjections() const {
    std::vector<InjectionEntry> out;
    if (!injections) return out;
    for (std::string& selector : orderedKeys(*injections, injectionKeyOrder)) {
        RawRule rule = injections->at(selector);
        out.push_back({std::move(selector), std::move(rule)});
    }
    return out;
}

bool RawGrammar::operator==(const RawGrammar& other) const {
    return repository == other.repository && scopeName == other.scopeName && patterns == other.patterns &&
           injections == other.injections && injectionSelector == other.injectionSelector &&
           fileTypes == other.fileTypes && name == other.name && firstLineMatch == other.firstLineMatch &&
           location == other.location;
}

std::expected<RawRule, GrammarDecodingError> decodeRawRule(const nlohmann::json& value) {
    return RawGrammarCoding{}.rule(value);
}

std::expected<RawRuleCollection, GrammarDecodingError> decodeRawRuleCollection(const nlohmann::json& value) {
    return RawGrammarCoding{}.collection(value);
}

std::expected<TextMateLocation, GrammarDecodingError> decodeTextMateLocation(const nlohmann::json& value) {
    return RawGrammarCoding{}.location(value);
}

nlohmann::json encodeRawRule(const RawRule& rule) { return RawGrammarCoding::encodeRule(rule); }
nlohmann::json encodeRawRuleCollection(const RawRuleCollection& collection) {
    return RawGrammarCoding::encodeCollection(collection);
}
nlohmann::json encodeTextMateLocation(const TextMateLocation& location) {
    return RawGrammarCoding::encodeLocation(location);
}

}  // namespace zorvik::lumoracore
