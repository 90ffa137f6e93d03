#include "LumoraCore/TextMate/Scopes/AttributedScopeStack.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace zorvik::lumoracore {

nlohmann::json AttributedScopeStackFrame::toJSON() const {
    return nlohmann::json{{"encodedTokenAttributes", encodedTokenAttributes}, {"scopeNames", scopeNames}};
}

std::optional<AttributedScopeStackFrame> AttributedScopeStackFrame::fromJSON(const nlohmann::json& value) {
    if (!value.is_object()) return std::nullopt;
    const auto word = value.find("encodedTokenAttributes");
    const auto names = value.find("scopeNames");
    if (word == value.end() || !word->is_number_unsigned() || names == value.end() || !names->is_array())
        return std::nullopt;
    const auto raw = word->get<std::uint64_t>();
    if (raw > 0xFFFFFFFFu) return std::nullopt;
    AttributedScopeStackFrame frame;
    frame.encodedTokenAttributes = static_cast<std::uint32_t>(raw);
    for (const auto& name : *names) {
        if (!name.is_string()) return std::nullopt;
        frame.scopeNames.push_back(name.get<std::string>());
    }
    return frame;
}

AttributedScopeStackPtr AttributedScopeStack::make(AttributedScopeStackPtr parent, ScopeStackPtr scopePath,
                                                   std::uint32_t tokenAttributes) {
    return makeChainNode<AttributedScopeStack>(std::move(parent), std::move(scopePath), tokenAttributes);
}

AttributedScopeStack::~AttributedScopeStack() = default;

AttributedScopeStackPtr AttributedScopeStack::createRoot(std::string scopeName, std::uint32_t tokenAttributes) {
    return make(nullptr, ScopeStack::make(nullptr, std::move(scopeName)), tokenAttributes);
}

AttributedScopeStackPtr AttributedScopeStack::createRootAndLookUpScopeName(
    std::string scopeName, std::uint32_t tokenAttributes, const AttributedScopeStackMetadataProvider& provider) {
    const BasicScopeAttributes basic = provider.getMetadataForScope(scopeName);
    ScopeStackPtr path = ScopeStack::make(nullptr, std::move(scopeName));
    const std::optional<StyleAttributes> style = provider.themeMatch(path);
    return make(nullptr, std::move(path), mergeAttributes(tokenAttributes, basic, style));
}

std::uint32_t AttributedScopeStack::mergeAttributes(std::uint32_t existing, const BasicScopeAttributes& basic,
                                                    const std::optional<StyleAttributes>& style) {
    const auto language = static_cast<std::uint32_t>(basic.languageID);
    if (style)
        return EncodedTokenMetadata::set(existing, language, basic.tokenType, std::nullopt, style->fontStyle,
                                         style->foregroundID, style->backgroundID);
    return EncodedTokenMetadata::set(existing, language, basic.tokenType, std::nullopt, FontStyle::notSet, 0, 0);
}

bool AttributedScopeStack::equals(const AttributedScopeStack* a, const AttributedScopeStack* b) {
    while (true) {
        if (a == b) return true;
        if (!a || !b) return false;
        if (a->scopeName() != b->scopeName() || a->tokenAttributes_ != b->tokenAttributes_) return false;
        a = a->parent_.get();
        b = b->parent_.get();
    }
}

AttributedScopeStackPtr AttributedScopeStack::pushOne(std::string name,
                                                      const AttributedScopeStackMetadataProvider& provider) const {
    const BasicScopeAttributes basic = provider.getMetadataForScope(name);
    ScopeStackPtr path = ScopeStack::make(scopePath_, std::move(name));
    const std::optional<StyleAttributes> style = provider.themeMatch(path);
    return make(shared_from_this(), std::move(path), mergeAttributes(tokenAttributes_, basic, style));
}

AttributedScopeStackPtr AttributedScopeStack::pushAttributed(
    std::optional<std::string_view> scopePath, const AttributedScopeStackMetadataProvider& provider) const {
    if (!scopePath) return shared_from_this();
    const std::string_view text = *scopePath;
    if (text.find(' ') == std::string_view::npos) return pushOne(std::string(text), provider);
    AttributedScopeStackPtr result = shared_from_this();
    std::size_t start = 0;
    while (true) {
        const std::size_t space = text.find(' ', start);
        const std::size_t end = space == std::string_view::npos ? text.size() : space;
        result = result->pushOne(std::string(text.substr(start, end - start)), provider);
        if (space == std::string_view::npos) break;
        start = space + 1;
    }
    return result;
}

std::optional<std::vector<AttributedScopeStackFrame>> AttributedScopeStack::getExtensionIfDefined(
    const AttributedScopeStack* base) const {
    std::vector<AttributedScopeStackFrame> frames;
    if (base == this) return frames;
    const AttributedScopeStack* node = this;
    while (node && node != base) {
        const ScopeStack* parentPath = node->parent_ ? node->parent_->scopePath_.get() : nullptr;
        auto names = node->scopePath_->getExtensionIfDefined(parentPath);
        if (!names) return std::nullopt;
        frames.push_back({node->tokenAttributes_, std::move(*names)});
        node = node->parent_.get();
    }
    if (base && node != base) return std::nullopt;
    std::reverse(frames.begin(), frames.end());
    return frames;
}

AttributedScopeStackPtr AttributedScopeStack::fromExtension(AttributedScopeStackPtr base,
                                                            const std::vector<AttributedScopeStackFrame>& frames) {
    AttributedScopeStackPtr current = std::move(base);
    ScopeStackPtr names = current ? current->scopePath_ : nullptr;
    for (const AttributedScopeStackFrame& frame : frames) {
        names = ScopeStack::push(std::move(names), frame.scopeNames);
        if (!names) {
            current = nullptr;
            continue;
        }
        current = make(std::move(current), names, frame.encodedTokenAttributes);
    }
    return current;
}

}  // namespace zorvik::lumoracore
