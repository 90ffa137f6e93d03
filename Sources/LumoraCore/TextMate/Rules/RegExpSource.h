#pragma once
// Patterns on their way to the scanner. A RegExpSource holds one pattern of a rule with the `\z`
// anchor rewritten, knows whether it uses `\A`, `\G` or back-references, and keeps its variants
// with those anchors switched off. A RegExpSourceList gathers the patterns a rule can match next
// and compiles them, once per anchor variant, into a CompiledRule: one multi-pattern scanner and
// the rule id each of its patterns stands for.

#include "LumoraCore/TextMate/Scanner/OnigTypes.h"
#include "LumoraCore/TextMate/Scopes/TextMateRuleRegistry.h"

#include "FileKitCore/AnyError.h"

#include <array>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace zorvik::lumoracore {

class OnigString;
class TextMateOnigLibrary;
class TextMateOnigScanner;

// The id carried by the end pattern of a begin/end rule inside a compiled list.
inline constexpr RuleID endRuleID = -1;
// The id carried by the while pattern of a begin/while rule.
inline constexpr RuleID whileRuleID = -2;

// The pattern with its numeric back-references replaced by the escaped text the begin match
// captured (capture positions in UTF-16 units of the line). Fails with
// ZorvikPatchError::expandedPatternTooLong once the result passes 65536 UTF-8 bytes.
std::expected<std::string, filekitcore::AnyError> resolveBackReferences(
    std::string_view pattern, std::string_view lineText, const std::vector<OnigCaptureIndex>& captureIndices);

class RegExpSource {
public:
    // The four variants: `\A` off (a0) or on (a1), `\G` off (g0) or on (g1).
    struct AnchorCache {
        std::string a0g0;
        std::string a0g1;
        std::string a1g0;
        std::string a1g1;
        bool operator==(const AnchorCache&) const = default;
    };

    RegExpSource(std::string_view pattern, RuleID ruleID);

    const std::string& source() const { return source_; }
    RuleID ruleID() const { return ruleID_; }
    bool hasAnchor() const { return hasAnchor_; }
    bool hasBackReferences() const { return hasBackReferences_; }
    const std::optional<AnchorCache>& anchorCache() const { return anchorCache_; }

    // A new source of its own, analysed afresh from the current text.
    std::shared_ptr<RegExpSource> clone() const;
    // A different text replaces the pattern (and its variants, when it has anchors); the anchor
    // and back-reference flags stay as found at construction.
    void setSource(std::string_view text);

    std::expected<std::string, filekitcore::AnyError> resolveBackReferences(
        std::string_view lineText, const std::vector<OnigCaptureIndex>& captureIndices) const;
    const std::string& resolveAnchors(bool allowA, bool allowG) const;

private:
    void buildAnchorCache();

    std::string source_;
    RuleID ruleID_;
    bool hasAnchor_ = false;
    bool hasBackReferences_ = false;
    std::optional<AnchorCache> anchorCache_;
};

using RegExpSourcePtr = std::shared_ptr<RegExpSource>;

class CompiledRule {
public:
    // The variant of the patterns a compilation is made of: as written, or with `\A` and `\G`
    // allowed or not.
    struct Anchors {
        bool allowA = false;
        bool allowG = false;
    };

    // Asks the library for one scanner over the sources' patterns (in the variant); its failure
    // is this one's.
    static std::expected<std::shared_ptr<CompiledRule>, filekitcore::AnyError> make(
        TextMateOnigLibrary& library, std::vector<RegExpSourcePtr> sources, std::optional<Anchors> anchors);

    ~CompiledRule();
    CompiledRule(const CompiledRule&) = delete;
    CompiledRule& operator=(const CompiledRule&) = delete;

    // The pattern texts the scanner was made from. They are read from the sources, which hold
    // them anyway (a grammar compiles thousands of lists over a few hundred texts), and copied
    // only when the compilation is disposed, before a source may change.
    std::vector<std::string> regularExpressions() const;
    const std::vector<RuleID>& ruleIDs() const { return ruleIDs_; }
    TextMateOnigScanner* scanner() const { return scanner_.get(); }

    // The earliest match at or after the position, by rule id. Fails after dispose().
    std::expected<std::optional<FindNextMatchResult>, filekitcore::AnyError> findNextMatchSync(
        std::string_view text, std::int64_t startPosition, OnigFindOptions options);
    std::expected<std::optional<FindNextMatchResult>, filekitcore::AnyError> findNextMatchSync(
        const std::shared_ptr<const OnigString>& string, std::int64_t startPosition, OnigFindOptions options);

    void dispose();
    // One line per pattern: "   - <rule id>: <pattern>".
    std::string description() const;

private:
    CompiledRule(std::vector<RegExpSourcePtr> sources, std::optional<Anchors> anchors,
                 std::unique_ptr<TextMateOnigScanner> scanner);
    std::expected<std::optional<FindNextMatchResult>, filekitcore::AnyError> answer(
        std::expected<std::optional<OnigMatch>, OnigurumaError> found) const;

    std::vector<RegExpSourcePtr> sources_;
    std::optional<Anchors> anchors_;
    std::optional<std::vector<std::string>> disposedTexts_;
    std::vector<RuleID> ruleIDs_;
    std::unique_ptr<TextMateOnigScanner> scanner_;
};

using CompiledRulePtr = std::shared_ptr<CompiledRule>;

class RegExpSourceList {
public:
    RegExpSourceList() = default;
    RegExpSourceList(const RegExpSourceList&) = delete;
    RegExpSourceList& operator=(const RegExpSourceList&) = delete;

    std::size_t count() const { return items_.size(); }
    const std::vector<RegExpSourcePtr>& items() const { return items_; }
    bool hasAnchors() const { return hasAnchors_; }

    void push(RegExpSourcePtr source);
    void unshift(RegExpSourcePtr source);
    // A different text drops every compilation of the list before the item changes.
    void setSource(std::size_t index, std::string_view text);

    // The list as written, compiled once.
    std::expected<CompiledRulePtr, filekitcore::AnyError> compile(TextMateOnigLibrary& library);
    // The list with `\A` and `\G` allowed or not, compiled once per variant.
    std::expected<CompiledRulePtr, filekitcore::AnyError> compileAG(TextMateOnigLibrary& library, bool allowA,
                                                                    bool allowG);
    // Disposes and drops every compilation; the items stay.
    void dispose();

    const CompiledRulePtr& cached() const { return cached_; }
    const std::array<CompiledRulePtr, 4>& anchorCache() const { return anchorCache_; }

    // Ids of the rules whose patterns were already gathered into this list.
    std::unordered_set<RuleID> zorvikCollected;

private:
    std::vector<RegExpSourcePtr> items_;
    bool hasAnchors_ = false;
    CompiledRulePtr cached_;
    std::array<CompiledRulePtr, 4> anchorCache_;
};

}  // namespace zorvik::lumoracore
