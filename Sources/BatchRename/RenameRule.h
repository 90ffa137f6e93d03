#pragma once
// The rule of one batch rename (patterns, counter defaults, one search-and-replace, a case
// mode), its compiled form and its stored JSON form with the presets.

#include "FileKitCore/Text/DecodingError.h"
#include "FileKitCore/Text/Regex.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::batchrename {

enum class CaseMode : std::uint8_t { unchanged, lower, upper, firstUpper, eachWordUpper };

// "unchanged", "lower", "upper", "firstUpper", "eachWordUpper".
std::string_view caseModeName(CaseMode mode);
std::optional<CaseMode> caseModeNamed(std::string_view name);

// The default rule renames nothing.
struct RenameRule {
    std::string namePattern = "[N]";
    std::string extensionPattern = "[E]";
    std::int64_t counterStart = 1;
    std::int64_t counterStep = 1;
    std::int64_t counterDigits = 1;
    std::string search;
    std::string replace;
    bool searchIsRegex = false;
    bool searchCaseSensitive = false;
    bool searchIncludesExtension = false;
    CaseMode caseMode = CaseMode::unchanged;

    bool operator==(const RenameRule&) const = default;
};

struct RuleError {
    enum class Kind : std::uint8_t { invalidRegex, counterStepIsZero };
    Kind kind = Kind::counterStepIsZero;
    // invalidRegex: the engine's name of the failure (e.g. "U_REGEX_MISMATCHED_PAREN") and where
    // in the search text it was found (-1 when unknown).
    std::string description;
    std::int32_t offset = -1;

    static RuleError counterStepIsZero() { return {Kind::counterStepIsZero, {}, -1}; }
    static RuleError invalidRegex(std::string description, std::int32_t offset) {
        return {Kind::invalidRegex, std::move(description), offset};
    }
    bool operator==(const RuleError&) const = default;
};

// A rule that passed its checks, with its search expression compiled.
class CompiledRule {
public:
    // Checks, in order: a counter step of 0 (the rule's or one written in a counter placeholder),
    // then the search expression when the search is a non-empty regular expression.
    static std::expected<CompiledRule, RuleError> compile(const RenameRule& rule);

    const RenameRule& rule() const { return rule_; }
    // Present exactly when the search is a non-empty regular expression.
    const std::optional<filekitcore::Regex>& regex() const { return regex_; }

private:
    CompiledRule(RenameRule rule, std::optional<filekitcore::Regex> regex)
        : rule_(std::move(rule)), regex_(std::move(regex)) {}

    RenameRule rule_;
    std::optional<filekitcore::Regex> regex_;
};

struct RenamePreset {
    std::string name;
    RenameRule rule;
    bool operator==(const RenamePreset&) const = default;
};

// Stored form: one object with all eleven members. Reading is strict: every member present with
// its type, integers that fit 64 bits, one of the five case-mode texts; other members are ignored.
nlohmann::json encodeRule(const RenameRule& rule);
std::expected<RenameRule, filekitcore::DecodingError> decodeRule(const nlohmann::json& json);
// {"name": ..., "rule": {...}}
nlohmann::json encodePreset(const RenamePreset& preset);
std::expected<RenamePreset, filekitcore::DecodingError> decodePreset(const nlohmann::json& json);

// The stored preset list: the UTF-8 JSON text of one array, in list order; none when a text of a
// preset is not valid UTF-8 (JSON cannot hold it).
std::optional<std::string> encodePresetList(const std::vector<RenamePreset>& presets);
// Empty when the text is no array or any preset in it fails to read.
std::vector<RenamePreset> decodePresetList(std::string_view text);

}  // namespace zorvik::batchrename
