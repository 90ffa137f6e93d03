#pragma once
// The colour role of a run of highlighted text. The highlighter assigns roles; the themes give
// each role a colour per appearance.

#include <array>
#include <cstdint>
#include <string_view>

namespace zorvik::highlighting {

enum class SyntaxRole : std::uint8_t {
    plain,
    comment,
    keyword,
    string,
    number,
    constant,
    type,
    function,
    key,
    heading,
    link,
    error,
    warning,
    info,
    debug,
    timestamp,
};

inline constexpr std::array<SyntaxRole, 16> allSyntaxRoles{
    SyntaxRole::plain,   SyntaxRole::comment, SyntaxRole::keyword, SyntaxRole::string,
    SyntaxRole::number,  SyntaxRole::constant, SyntaxRole::type,   SyntaxRole::function,
    SyntaxRole::key,     SyntaxRole::heading, SyntaxRole::link,    SyntaxRole::error,
    SyntaxRole::warning, SyntaxRole::info,    SyntaxRole::debug,   SyntaxRole::timestamp,
};

// The case name ("keyword"), used in colour names.
constexpr std::string_view syntaxRoleName(SyntaxRole role) {
    constexpr std::array<std::string_view, 16> names{
        "plain", "comment", "keyword", "string", "number",  "constant", "type",  "function",
        "key",   "heading", "link",    "error",  "warning", "info",     "debug", "timestamp",
    };
    return names[static_cast<std::size_t>(role)];
}

}  // namespace zorvik::highlighting
