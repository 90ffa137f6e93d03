#include "BatchRename/RenameRule.h"

#include "BatchRename/PatternParser.h"
#include "FileKitCore/Text/UnicodeText.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cmath>
#include <limits>

namespace zorvik::batchrename {

namespace {

using filekitcore::DecodingError;
using Json = nlohmann::json;

constexpr std::array<std::string_view, 5> caseModeNames = {"unchanged", "lower", "upper", "firstUpper",
                                                           "eachWordUpper"};

std::unexpected<DecodingError> missing(const std::string& key) {
    return DecodingError::failure(DecodingError::Kind::keyNotFound, key, "no value for key \"" + key + "\"");
}

std::unexpected<DecodingError> mismatch(const std::string& key, const char* expected) {
    return DecodingError::failure(DecodingError::Kind::typeMismatch, key, std::string("expected ") + expected);
}

std::expected<const Json*, DecodingError> member(const Json& object, const std::string& key) {
    const auto it = object.find(key);
    if (it == object.end()) return missing(key);
    return &*it;
}

std::expected<std::string, DecodingError> text(const Json& object, const std::string& key) {
    auto value = member(object, key);
    if (!value) return std::unexpected(value.error());
    if (!(*value)->is_string()) return mismatch(key, "a string");
    return (*value)->get<std::string>();
}

std::expected<bool, DecodingError> flag(const Json& object, const std::string& key) {
    auto value = member(object, key);
    if (!value) return std::unexpected(value.error());
    if (!(*value)->is_boolean()) return mismatch(key, "true or false");
    return (*value)->get<bool>();
}

// A whole number that fits 64 bits; a number written with a fraction part of zero is whole too.
std::expected<std::int64_t, DecodingError> integer(const Json& object, const std::string& key) {
    auto value = member(object, key);
    if (!value) return std::unexpected(value.error());
    const Json& j = **value;
    if (j.is_number_integer() && !j.is_number_unsigned()) return j.get<std::int64_t>();
    if (j.is_number_unsigned()) {
        const auto u = j.get<std::uint64_t>();
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return static_cast<std::int64_t>(u);
        return DecodingError::failure(DecodingError::Kind::dataCorrupted, key, "integer beyond 64 bits");
    }
    if (j.is_number_float()) {
        const double d = j.get<double>();
        // 2^63 itself is out of range; -2^63 is the smallest value.
        if (std::isfinite(d) && std::trunc(d) == d && d >= -9223372036854775808.0 && d < 9223372036854775808.0)
            return static_cast<std::int64_t>(d);
        return DecodingError::failure(DecodingError::Kind::dataCorrupted, key, "not a whole 64-bit number");
    }
    return mismatch(key, "an integer");
}

}  // namespace

std::string_view caseModeName(CaseMode mode) { return caseModeNames.at(static_cast<std::size_t>(mode)); }

std::optional<CaseMode> caseModeNamed(std::string_view name) {
    for (std::size_t i = 0; i < caseModeNames.size(); ++i)
        if (caseModeNames[i] == name) return static_cast<CaseMode>(i);
    return std::nullopt;
}

std::expected<CompiledRule, RuleError> CompiledRule::compile(const RenameRule& rule) {
    if (rule.counterStep == 0) return std::unexpected(RuleError::counterStepIsZero());
    for (const std::string* pattern : {&rule.namePattern, &rule.extensionPattern}) {
        for (const PatternToken& token : PatternParser::parse(*pattern))
            if (token.kind == PatternToken::Kind::counter && token.step == 0)
                return std::unexpected(RuleError::counterStepIsZero());
    }
    std::optional<filekitcore::Regex> regex;
    if (rule.searchIsRegex && !rule.search.empty()) {
        auto compiled = filekitcore::Regex::compile(rule.search, {.caseInsensitive = !rule.searchCaseSensitive});
        if (!compiled) return std::unexpected(RuleError::invalidRegex(compiled.error().icuName, compiled.error().offset));
        regex = std::move(*compiled);
    }
    return CompiledRule(rule, std::move(regex));
}

nlohmann::json encodeRule(const RenameRule& rule) {
    Json j = Json::object();
    j["namePattern"] = rule.namePattern;
    j["extensionPattern"] = rule.extensionPattern;
    j["counterStart"] = rule.counterStart;
    j["counterStep"] = rule.counterStep;
    j["counterDigits"] = rule.counterDigits;
    j["search"] = rule.search;
    j["replace"] = rule.replace;
    j["searchIsRegex"] = rule.searchIsRegex;
    j["searchCaseSensitive"] = rule.searchCaseSensitive;
    j["searchIncludesExtension"] = rule.searchIncludesExtension;
    j["caseMode"] = std::string(caseModeName(rule.caseMode));
    return j;
}

std::expected<RenameRule, DecodingError> decodeRule(const nlohmann::json& json) {
    if (!json.is_object()) return mismatch("", "an object");
    RenameRule rule;
    const auto read = [&](auto& field, const char* key, auto reader) -> std::optional<DecodingError> {
        auto value = reader(json, key);
        if (!value) return value.error();
        field = std::move(*value);
        return std::nullopt;
    };
    std::optional<DecodingError> failed;
    if (!failed) failed = read(rule.namePattern, "namePattern", text);
    if (!failed) failed = read(rule.extensionPattern, "extensionPattern", text);
    if (!failed) failed = read(rule.counterStart, "counterStart", integer);
    if (!failed) failed = read(rule.counterStep, "counterStep", integer);
    if (!failed) failed = read(rule.counterDigits, "counterDigits", integer);
    if (!failed) failed = read(rule.search, "search", text);
    if (!failed) failed = read(rule.replace, "replace", text);
    if (!failed) failed = read(rule.searchIsRegex, "searchIsRegex", flag);
    if (!failed) failed = read(rule.searchCaseSensitive, "searchCaseSensitive", flag);
    if (!failed) failed = read(rule.searchIncludesExtension, "searchIncludesExtension", flag);
    if (failed) return std::unexpected(*failed);
    auto mode = text(json, "caseMode");
    if (!mode) return std::unexpected(mode.error());
    const auto caseMode = caseModeNamed(*mode);
    if (!caseMode)
        return DecodingError::failure(DecodingError::Kind::dataCorrupted, "caseMode", "unknown case mode \"" + *mode + "\"");
    rule.caseMode = *caseMode;
    return rule;
}

nlohmann::json encodePreset(const RenamePreset& preset) {
    Json j = Json::object();
    j["name"] = preset.name;
    j["rule"] = encodeRule(preset.rule);
    return j;
}

std::expected<RenamePreset, DecodingError> decodePreset(const nlohmann::json& json) {
    if (!json.is_object()) return mismatch("", "an object");
    auto name = text(json, "name");
    if (!name) return std::unexpected(name.error());
    auto ruleJSON = member(json, "rule");
    if (!ruleJSON) return std::unexpected(ruleJSON.error());
    auto rule = decodeRule(**ruleJSON);
    if (!rule) {
        auto error = rule.error();
        error.codingPath = error.codingPath.empty() ? "rule" : "rule." + error.codingPath;
        return std::unexpected(std::move(error));
    }
    return RenamePreset{std::move(*name), std::move(*rule)};
}

std::optional<std::string> encodePresetList(const std::vector<RenamePreset>& presets) {
    Json array = Json::array();
    for (const RenamePreset& preset : presets) {
        const RenameRule& r = preset.rule;
        for (const std::string* t : {&preset.name, &r.namePattern, &r.extensionPattern, &r.search, &r.replace})
            if (!filekitcore::unicode::isValidUTF8(*t)) return std::nullopt;
        array.push_back(encodePreset(preset));
    }
    return array.dump();
}

std::vector<RenamePreset> decodePresetList(std::string_view text) {
    const Json array = Json::parse(text, nullptr, false);
    if (array.is_discarded() || !array.is_array()) return {};
    std::vector<RenamePreset> presets;
    presets.reserve(array.size());
    for (const Json& element : array) {
        auto preset = decodePreset(element);
        if (!preset) return {};
        presets.push_back(std::move(*preset));
    }
    return presets;
}

}  // namespace zorvik::batchrename
