#pragma once
// What each scope name says by itself (embedded language, standard token type), served from a
// cache that copies of a provider share; and the provider that adds the theme's style for the
// attributed scope stack.

#include "LumoraCore/TextMate/Scopes/AttributedScopeStack.h"

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace zorvik::lumoracore {

class Theme;

// Only grows; one lock, held for lookups and stores only.
class BasicScopeAttributesCache {
public:
    std::optional<BasicScopeAttributes> find(std::string_view scopeName) const;
    void store(std::string_view scopeName, BasicScopeAttributes attributes);

private:
    // Looked up by the name as it is given, without a copy.
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const noexcept { return std::hash<std::string_view>{}(name); }
    };

    mutable std::mutex lock_;
    std::unordered_map<std::string, BasicScopeAttributes, NameHash, std::equal_to<>> values_;
};

class BasicScopeAttributesProvider {
public:
    struct EmbeddedLanguage {
        std::string scope;
        std::string prefix;  // the scope and "."
        std::int32_t languageID;
    };

    BasicScopeAttributesProvider(std::int32_t initialLanguageID,
                                 const std::optional<std::map<std::string, std::int32_t>>& embeddedLanguages);

    BasicScopeAttributes getDefaultAttributes() const { return defaultAttributes_; }
    // (0, other) for no name.
    BasicScopeAttributes getBasicScopeAttributes(std::optional<std::string_view> scopeName) const;

    // The language of the longest embedded scope that is the name or a dot-separated prefix of it; 0 for none.
    std::int32_t languageOf(std::string_view scopeName) const;
    // The type of the leftmost whole-word candidate (comment, string, regex, meta.embedded).
    static OptionalStandardTokenType tokenTypeOf(std::string_view scopeName);

    const std::vector<EmbeddedLanguage>& embeddedLanguages() const { return embeddedLanguages_; }

private:
    BasicScopeAttributes defaultAttributes_;
    std::vector<EmbeddedLanguage> embeddedLanguages_;  // by scope, descending
    std::shared_ptr<BasicScopeAttributesCache> cache_;
};

class TextMateScopeMetadataProvider final : public AttributedScopeStackMetadataProvider {
public:
    TextMateScopeMetadataProvider(BasicScopeAttributesProvider basicScopeAttributesProvider,
                                  std::shared_ptr<const Theme> theme);

    BasicScopeAttributes getMetadataForScope(std::optional<std::string_view> scopeName) const override {
        return basic_.getBasicScopeAttributes(scopeName);
    }
    std::optional<StyleAttributes> themeMatch(const ScopeStackPtr& scopePath) const override;

    const BasicScopeAttributesProvider& basicScopeAttributesProvider() const { return basic_; }
    const std::shared_ptr<const Theme>& theme() const { return theme_; }

private:
    BasicScopeAttributesProvider basic_;
    std::shared_ptr<const Theme> theme_;
};

}  // namespace zorvik::lumoracore
