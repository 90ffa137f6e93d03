#pragma once
// The scopes in force at a position of a line, as an immutable parent-linked stack: each frame
// holds its scope path and the metadata word that all scopes up to it give together.

#include "LumoraCore/TextMate/Model/EncodedTokenMetadata.h"
#include "LumoraCore/TextMate/Theme/ChainRelease.h"
#include "LumoraCore/TextMate/Theme/ScopeStack.h"
#include "LumoraCore/TextMate/Theme/StyleAttributes.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::lumoracore {

struct ZorvikPatchError;

// What one scope name says by itself: its embedded language and its standard token type.
struct BasicScopeAttributes {
    std::int32_t languageID = 0;
    OptionalStandardTokenType tokenType = OptionalStandardTokenType::notSet;

    std::int32_t languageId() const { return languageID; }
    bool operator==(const BasicScopeAttributes&) const = default;
};

// Scope attributes and theme styles for pushes; asked in that order for every pushed name.
class AttributedScopeStackMetadataProvider {
public:
    virtual ~AttributedScopeStackMetadataProvider() = default;
    virtual BasicScopeAttributes getMetadataForScope(std::optional<std::string_view> scopeName) const = 0;
    virtual std::optional<StyleAttributes> themeMatch(const ScopeStackPtr& scopePath) const = 0;
};

// One step of an attributed stack in serialisable form.
struct AttributedScopeStackFrame {
    std::uint32_t encodedTokenAttributes = 0;
    std::vector<std::string> scopeNames;

    bool operator==(const AttributedScopeStackFrame&) const = default;

    // {"encodedTokenAttributes": n, "scopeNames": [...]}
    nlohmann::json toJSON() const;
    // None when the members are missing or of the wrong kind.
    static std::optional<AttributedScopeStackFrame> fromJSON(const nlohmann::json& value);
};

class AttributedScopeStack;
using AttributedScopeStackPtr = std::shared_ptr<const AttributedScopeStack>;

class AttributedScopeStack : public std::enable_shared_from_this<AttributedScopeStack> {
public:
    static AttributedScopeStackPtr make(AttributedScopeStackPtr parent, ScopeStackPtr scopePath,
                                        std::uint32_t tokenAttributes);
    // A root frame of one scope with the word as given.
    static AttributedScopeStackPtr createRoot(std::string scopeName, std::uint32_t tokenAttributes);
    // A root frame whose word merges the scope's own attributes and its theme style into the word.
    static AttributedScopeStackPtr createRootAndLookUpScopeName(std::string scopeName, std::uint32_t tokenAttributes,
                                                                const AttributedScopeStackMetadataProvider& provider);
    static std::uint32_t mergeAttributes(std::uint32_t existing, const BasicScopeAttributes& basic,
                                         const std::optional<StyleAttributes>& style);
    // Both absent, or frame by frame the same top scope name and word down to the roots.
    static bool equals(const AttributedScopeStack* a, const AttributedScopeStack* b);
    // The stack rebuilt over the base from frames, their words taken as stored.
    static AttributedScopeStackPtr fromExtension(AttributedScopeStackPtr base,
                                                 const std::vector<AttributedScopeStackFrame>& frames);

    ~AttributedScopeStack();
    AttributedScopeStack(const AttributedScopeStack&) = delete;
    AttributedScopeStack& operator=(const AttributedScopeStack&) = delete;

    const AttributedScopeStackPtr& parent() const { return parent_; }
    const ScopeStackPtr& scopePath() const { return scopePath_; }
    const std::string& scopeName() const { return scopePath_->scopeName(); }
    std::uint32_t tokenAttributes() const { return tokenAttributes_; }

    // The path's names, split at every single space (empty names kept), pushed one after the
    // other; this stack itself for no path.
    AttributedScopeStackPtr pushAttributed(std::optional<std::string_view> scopePath,
                                           const AttributedScopeStackMetadataProvider& provider) const;
    // pushAttributed, refused with ruleStackTooDeep when the scope path would hold more than
    // ZorvikPatchLimits::maxScopeChainLength names. The tokenizer pushes through this.
    std::expected<AttributedScopeStackPtr, ZorvikPatchError> zorvikPushAttributed(
        std::optional<std::string_view> scopePath, const AttributedScopeStackMetadataProvider& provider) const;

    std::vector<std::string> getScopeNames() const { return scopePath_->getSegments(); }
    // The frames from just above the base up to this stack, nearest the root first; none when a
    // given base is not below this stack or a scope path does not extend its parent's.
    std::optional<std::vector<AttributedScopeStackFrame>> getExtensionIfDefined(const AttributedScopeStack* base) const;
    bool equals(const AttributedScopeStack* other) const { return equals(this, other); }
    // The scope names from the root up, joined by single spaces.
    std::string description() const { return scopePath_->description(); }

private:
    template <class T, class... Args>
    friend std::shared_ptr<const T> makeChainNode(Args&&... args);
    AttributedScopeStack(AttributedScopeStackPtr parent, ScopeStackPtr scopePath, std::uint32_t tokenAttributes)
        : parent_(std::move(parent)), scopePath_(std::move(scopePath)), tokenAttributes_(tokenAttributes) {}

    AttributedScopeStackPtr pushOne(std::string name, const AttributedScopeStackMetadataProvider& provider) const;

    AttributedScopeStackPtr parent_;
    ScopeStackPtr scopePath_;
    std::uint32_t tokenAttributes_ = 0;
};

}  // namespace zorvik::lumoracore
