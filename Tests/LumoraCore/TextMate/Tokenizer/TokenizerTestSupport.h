#pragma once
// Grammars made by hand for the tokenizer's tests: a registry over a small theme and the real
// scanner, and the tokens of lines in a form a table can state ("start-end scope scope").

#include "LumoraCore/TextMate/Model/RawGrammar.h"
#include "LumoraCore/TextMate/Theme/LumoraTheme.h"
#include "LumoraCore/TextMate/Theme/Theme.h"
#include "LumoraCore/TextMate/Tokenizer/Grammar.h"
#include "LumoraCore/TextMate/Tokenizer/TextMateRegistry.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace zorvik::lumoracore::testing {

inline RawGrammar grammarFrom(const std::string& json) {
    auto decoded = RawGrammar::decodePreservingKeyOrder(json);
    if (!decoded) {
        ADD_FAILURE() << "grammar does not decode: " << decoded.error().describe() << "\n" << json;
        return RawGrammar();
    }
    return *decoded;
}

// Default colours #000000 (id 1) on #FFFFFF (id 2); "keyword" gets #FF0000 (id 3), "string" #00FF00 (id 4).
inline std::shared_ptr<const Theme> smallTheme() {
    LumoraResolvedTheme theme;
    auto rule = [](std::optional<LumoraThemeScope> scope, std::string foreground) {
        return LumoraThemeRule{std::nullopt, std::move(scope),
                               LumoraThemeTokenSettings{std::nullopt, std::move(foreground), std::nullopt}};
    };
    theme.settings = {LumoraThemeRule{std::nullopt, std::nullopt,
                                      LumoraThemeTokenSettings{std::nullopt, "#000000", "#FFFFFF"}},
                      rule("keyword", "#FF0000"), rule("string", "#00FF00")};
    auto compiled = theme.compile(std::nullopt);
    EXPECT_TRUE(compiled.has_value());
    return compiled ? *compiled : nullptr;
}

inline std::shared_ptr<TextMateRegistry> registryWith(const std::vector<std::string>& grammars,
                                                      std::map<std::string, std::vector<std::string>> injections = {}) {
    auto registry = TextMateRegistry::make(smallTheme(), std::make_shared<NativeTextMateOnigLibrary>());
    std::vector<RawGrammar> raw;
    for (const std::string& json : grammars) raw.push_back(grammarFrom(json));
    registry->addGrammars(raw, std::move(injections));
    return registry;
}

inline std::string tokenText(const TextMateToken& token) {
    return fmt::format("{}-{} {}", token.startIndex, token.endIndex, fmt::join(token.scopes, " "));
}

inline std::vector<std::string> tokenTexts(const std::vector<TextMateToken>& tokens) {
    std::vector<std::string> texts;
    for (const TextMateToken& token : tokens) texts.push_back(tokenText(token));
    return texts;
}

// Each line's tokens, one line after the other; a failing line gives "error: <description>".
struct TokenizedLines {
    std::vector<std::vector<std::string>> lines;
    StateStackPtr state;
};

inline TokenizedLines tokenizeLines(Grammar& grammar, const std::vector<std::string>& lines,
                                    StateStackPtr state = nullptr) {
    TokenizedLines out;
    for (const std::string& line : lines) {
        auto result = grammar.tokenizeLine(line, state);
        if (!result) {
            out.lines.push_back({"error: " + describe(result.error())});
            continue;
        }
        out.lines.push_back(tokenTexts(result->tokens));
        state = result->ruleStack;
    }
    out.state = state;
    return out;
}

}  // namespace zorvik::lumoracore::testing
