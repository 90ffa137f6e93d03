#include "LumoraCore/TextMate/Scopes/BasicScopeAttributes.h"

#include "LumoraCore/TextMate/Theme/Theme.h"

#include <algorithm>

namespace zorvik::lumoracore {

namespace {

struct TokenTypeCandidate {
    std::string_view word;
    OptionalStandardTokenType type;
};

constexpr TokenTypeCandidate tokenTypeCandidates[] = {
    {"comment", OptionalStandardTokenType::comment},
    {"string", OptionalStandardTokenType::string},
    {"regex", OptionalStandardTokenType::regex},
    {"meta.embedded", OptionalStandardTokenType::other},
};

// Bytes of non-ASCII characters are no word characters, as none of their UTF-16 units is.
bool isWordByte(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

std::optional<BasicScopeAttributes> BasicScopeAttributesCache::find(std::string_view scopeName) const {
    std::lock_guard lock(lock_);
    const auto it = values_.find(scopeName);
    if (it == values_.end()) return std::nullopt;
    return it->second;
}

void BasicScopeAttributesCache::store(std::string_view scopeName, BasicScopeAttributes attributes) {
    std::lock_guard lock(lock_);
    values_.insert_or_assign(std::string(scopeName), attributes);
}

BasicScopeAttributesProvider::BasicScopeAttributesProvider(
    std::int32_t initialLanguageID, const std::optional<std::map<std::string, std::int32_t>>& embeddedLanguages)
    : defaultAttributes_{initialLanguageID, OptionalStandardTokenType::notSet},
      cache_(std::make_shared<BasicScopeAttributesCache>()) {
    if (embeddedLanguages)
        for (const auto& [scope, id] : *embeddedLanguages) embeddedLanguages_.push_back({scope, scope + ".", id});
    // Descending by UTF-8 bytes (code points): a scope comes before every shorter scope that is
    // its prefix, so the longest match wins.
    std::stable_sort(embeddedLanguages_.begin(), embeddedLanguages_.end(),
                     [](const EmbeddedLanguage& a, const EmbeddedLanguage& b) { return a.scope > b.scope; });
}

std::int32_t BasicScopeAttributesProvider::languageOf(std::string_view scopeName) const {
    for (const EmbeddedLanguage& language : embeddedLanguages_)
        if (scopeName == language.scope || scopeName.starts_with(language.prefix)) return language.languageID;
    return 0;
}

OptionalStandardTokenType BasicScopeAttributesProvider::tokenTypeOf(std::string_view name) {
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (i > 0 && isWordByte(name[i - 1])) continue;
        for (const TokenTypeCandidate& candidate : tokenTypeCandidates) {
            if (name.compare(i, candidate.word.size(), candidate.word) != 0) continue;
            const std::size_t end = i + candidate.word.size();
            if (end < name.size() && isWordByte(name[end])) continue;
            return candidate.type;
        }
    }
    return OptionalStandardTokenType::notSet;
}

BasicScopeAttributes BasicScopeAttributesProvider::getBasicScopeAttributes(std::optional<std::string_view> scopeName) const {
    if (!scopeName) return {0, OptionalStandardTokenType::other};
    if (auto cached = cache_->find(*scopeName)) return *cached;
    const BasicScopeAttributes attributes{languageOf(*scopeName), tokenTypeOf(*scopeName)};
    cache_->store(*scopeName, attributes);
    return attributes;
}

TextMateScopeMetadataProvider::TextMateScopeMetadataProvider(BasicScopeAttributesProvider basicScopeAttributesProvider,
                                                             std::shared_ptr<const Theme> theme)
    : basic_(std::move(basicScopeAttributesProvider)), theme_(std::move(theme)) {}

std::optional<StyleAttributes> TextMateScopeMetadataProvider::themeMatch(const ScopeStackPtr& scopePath) const {
    return theme_->match(scopePath.get());
}

}  // namespace zorvik::lumoracore
