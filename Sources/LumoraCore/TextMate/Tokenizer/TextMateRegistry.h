#pragma once
// The repository a set of grammars is registered in, and from which grammars are obtained by
// scope name: raw grammars by scope name, the injection lists, the compiled theme and the
// regular-expression library. It keeps every Grammar it built, so that asking twice gives the
// same one; each grammar refers back to it only weakly. Not synchronised: one thread at a time.
// Made through make() only, as grammars hold it by weak reference.

#include "LumoraCore/TextMate/Tokenizer/Grammar.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::lumoracore {

class Theme;

class TextMateRegistry final : public TextMateGrammarRepositoryWithTheme,
                               public std::enable_shared_from_this<TextMateRegistry> {
public:
    static std::shared_ptr<TextMateRegistry> make(std::shared_ptr<const Theme> theme,
                                                  std::shared_ptr<TextMateOnigLibrary> onigLibrary);
    ~TextMateRegistry() override;
    TextMateRegistry(const TextMateRegistry&) = delete;
    TextMateRegistry& operator=(const TextMateRegistry&) = delete;

    // Registers the grammar under its scope name with its injection list; compiled grammars stay.
    void addGrammar(const RawGrammar& grammar, std::vector<std::string> injectionScopeNames);
    // Registers the grammars (a re-added scope name drops its compiled grammar), replaces the
    // whole injection map, and lets the compiled grammars pick up what was added.
    void addGrammars(const std::vector<RawGrammar>& grammars, std::map<std::string, std::vector<std::string>> injections);

    // The grammar of the scope name, built on first request; none when no raw grammar is
    // registered under it. The other arguments count only when the grammar is built.
    std::shared_ptr<Grammar> grammarForScopeName(
        std::string_view scopeName, std::int32_t initialLanguage = 0,
        const std::optional<std::map<std::string, std::int32_t>>& embeddedLanguages = std::nullopt,
        const std::optional<std::map<std::string, StandardTokenType>>& tokenTypes = std::nullopt,
        std::shared_ptr<const BalancedBracketSelectors> balancedBracketSelectors = nullptr);

    const RawGrammar* lookup(std::string_view scopeName) const override;
    std::vector<std::string> injections(std::string_view scopeName) const override;

    // Drops and disposes the compiled grammar of the scope name, if any.
    void removeCompiledGrammar(std::string_view scopeName);
    // Releases every compiled grammar; raw grammars, injections, theme and library stay.
    void dispose();

    // Grammars see the new theme at their next theme query; nothing cached is dropped.
    void setTheme(std::shared_ptr<const Theme> theme);
    const std::shared_ptr<const Theme>& theme() const { return theme_; }
    std::vector<std::optional<std::string>> getColorMap() const;
    StyleAttributes getDefaults() const override;
    std::optional<StyleAttributes> themeMatch(const ScopeStackPtr& scopePath) const override;
    // Changes with every setTheme; no two registries share one.
    std::uint64_t themeIdentity() const override { return themeIdentity_; }

private:
    TextMateRegistry(std::shared_ptr<const Theme> theme, std::shared_ptr<TextMateOnigLibrary> onigLibrary);

    std::map<std::string, std::shared_ptr<Grammar>, std::less<>> grammars_;
    std::map<std::string, RawGrammar, std::less<>> rawGrammars_;
    std::map<std::string, std::vector<std::string>, std::less<>> injectionGrammars_;
    std::shared_ptr<const Theme> theme_;
    std::uint64_t themeIdentity_;
    std::shared_ptr<TextMateOnigLibrary> onigLibrary_;
};

}  // namespace zorvik::lumoracore
