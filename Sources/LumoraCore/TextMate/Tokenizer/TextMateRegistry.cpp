#include "LumoraCore/TextMate/Tokenizer/TextMateRegistry.h"

#include "LumoraCore/TextMate/Theme/Theme.h"

#include <atomic>
#include <cstdint>
#include <set>

namespace zorvik::lumoracore {

namespace {

// A theme number no registry has given out yet.
std::uint64_t newThemeIdentity() {
    static std::atomic<std::uint64_t> last{DetachedThemeProvider::identity};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

}  // namespace

std::shared_ptr<TextMateRegistry> TextMateRegistry::make(std::shared_ptr<const Theme> theme,
                                                         std::shared_ptr<TextMateOnigLibrary> onigLibrary) {
    return std::shared_ptr<TextMateRegistry>(new TextMateRegistry(std::move(theme), std::move(onigLibrary)));
}

TextMateRegistry::TextMateRegistry(std::shared_ptr<const Theme> theme, std::shared_ptr<TextMateOnigLibrary> onigLibrary)
    : theme_(std::move(theme)), themeIdentity_(newThemeIdentity()), onigLibrary_(std::move(onigLibrary)) {}

TextMateRegistry::~TextMateRegistry() { dispose(); }

void TextMateRegistry::addGrammar(const RawGrammar& grammar, std::vector<std::string> injectionScopeNames) {
    rawGrammars_.insert_or_assign(grammar.scopeName, grammar);
    injectionGrammars_.insert_or_assign(grammar.scopeName, std::move(injectionScopeNames));
}

void TextMateRegistry::addGrammars(const std::vector<RawGrammar>& grammars,
                                   std::map<std::string, std::vector<std::string>> injections) {
    std::set<std::string, std::less<>> added;
    for (const RawGrammar& grammar : grammars) {
        if (rawGrammars_.contains(grammar.scopeName)) {
            // Released, not disposed: an earlier holder may still tokenize with it.
            if (const auto compiled = grammars_.find(grammar.scopeName); compiled != grammars_.end())
                grammars_.erase(compiled);
        }
        rawGrammars_.insert_or_assign(grammar.scopeName, grammar);
        added.insert(grammar.scopeName);
    }
    injectionGrammars_.clear();
    for (auto& [scope, names] : injections) injectionGrammars_.emplace(scope, std::move(names));
    // The map is ordered: the grammars are refreshed in ascending order of their scope names.
    std::vector<std::shared_ptr<Grammar>> cached;
    for (const auto& entry : grammars_) cached.push_back(entry.second);
    for (const std::shared_ptr<Grammar>& grammar : cached) grammar->refreshAfterRepositoryChange(added);
}

std::shared_ptr<Grammar> TextMateRegistry::grammarForScopeName(
    std::string_view scopeName, std::int32_t initialLanguage,
    const std::optional<std::map<std::string, std::int32_t>>& embeddedLanguages,
    const std::optional<std::map<std::string, StandardTokenType>>& tokenTypes,
    std::shared_ptr<const BalancedBracketSelectors> balancedBracketSelectors) {
    if (const auto found = grammars_.find(scopeName); found != grammars_.end()) return found->second;
    const auto raw = rawGrammars_.find(scopeName);
    if (raw == rawGrammars_.end()) return nullptr;
    GrammarRepositoryReference reference;
    reference.weak = std::static_pointer_cast<TextMateGrammarRepositoryWithTheme>(shared_from_this());
    auto grammar = std::make_shared<Grammar>(std::string(scopeName), raw->second, initialLanguage, embeddedLanguages,
                                             tokenTypes, std::move(balancedBracketSelectors), std::move(reference),
                                             onigLibrary_);
    grammars_.emplace(std::string(scopeName), grammar);
    return grammar;
}

const RawGrammar* TextMateRegistry::lookup(std::string_view scopeName) const {
    const auto found = rawGrammars_.find(scopeName);
    return found == rawGrammars_.end() ? nullptr : &found->second;
}

std::vector<std::string> TextMateRegistry::injections(std::string_view scopeName) const {
    const auto found = injectionGrammars_.find(scopeName);
    return found == injectionGrammars_.end() ? std::vector<std::string>() : found->second;
}

void TextMateRegistry::removeCompiledGrammar(std::string_view scopeName) {
    const auto found = grammars_.find(scopeName);
    if (found == grammars_.end()) return;
    std::shared_ptr<Grammar> grammar = std::move(found->second);
    grammars_.erase(found);
    grammar->dispose();
}

void TextMateRegistry::dispose() { grammars_.clear(); }

void TextMateRegistry::setTheme(std::shared_ptr<const Theme> theme) {
    theme_ = std::move(theme);
    themeIdentity_ = newThemeIdentity();
}

std::vector<std::optional<std::string>> TextMateRegistry::getColorMap() const { return theme_->getColorMap(); }

StyleAttributes TextMateRegistry::getDefaults() const { return theme_->getDefaults(); }

std::optional<StyleAttributes> TextMateRegistry::themeMatch(const ScopeStackPtr& scopePath) const {
    return theme_->match(scopePath);
}

}  // namespace zorvik::lumoracore
