#pragma once
// The compiled rules a grammar tokenizes with. They live in the grammar's rule table and refer to
// each other by id; the rule factory makes them. Each kind gathers the patterns it can match next
// into a RegExpSourceList and compiles it into a scanner on first use, and names that quote
// captured text are expanded against the line.

#include "LumoraCore/TextMate/Model/RawGrammar.h"
#include "LumoraCore/TextMate/Rules/RegExpSource.h"
#include "LumoraCore/TextMate/Rules/TextMateOnigLibrary.h"
#include "LumoraCore/TextMate/Scopes/TextMateRuleRegistry.h"

#include "FileKitCore/AnyError.h"

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::lumoracore {

// What the rules need of their grammar: its rule table and its regular-expression library.
// The grammar is this and a TextMateRuleFactoryHelper too; both share its one rule table.
class TextMateRuleCompilerContext : public TextMateOnigLibrary, public virtual TextMateRuleRegistry {};

// Expansion of capture references ($1, ${1:/upcase}, ${1:/downcase}) in scope names.
namespace RegexSource {
bool hasCaptures(std::optional<std::string_view> text);
// At most 1024 UTF-16 units and 1024 replacements; the rest of the name is dropped.
std::string replaceCaptures(std::string_view text, std::string_view captureSource,
                            const std::vector<OnigCaptureIndex>& captureIndices);
}  // namespace RegexSource

struct CompilePatternsResult {
    std::vector<RuleID> patterns;
    bool hasMissingPatterns = false;
    bool operator==(const CompilePatternsResult&) const = default;
};

enum class RuleKind { capture, match, includeOnly, beginEnd, beginWhile };

class Rule {
public:
    virtual ~Rule();
    Rule(const Rule&) = delete;
    Rule& operator=(const Rule&) = delete;

    RuleKind kind() const { return kind_; }
    const std::optional<TextMateLocation>& location() const { return location_; }
    RuleID id() const { return id_; }
    // An empty name or content name is held as none.
    const std::optional<std::string>& name() const { return name_; }
    bool nameIsCapturing() const { return nameIsCapturing_; }
    const std::optional<std::string>& contentName() const { return contentName_; }
    bool contentNameIsCapturing() const { return contentNameIsCapturing_; }

    // "<Kind>#<id> @ <file base name>:<line>", or "... @ unknown" without a location.
    std::string debugName() const;
    // The name with its capture references expanded when line and captures are given.
    std::optional<std::string> getName(std::optional<std::string_view> lineText,
                                       const std::vector<OnigCaptureIndex>* captureIndices) const;
    std::optional<std::string> getContentName(std::string_view lineText,
                                              const std::vector<OnigCaptureIndex>& captureIndices) const;

    // Drops the compiled lists; they are built again on next use.
    virtual void dispose();
    // Adds the patterns this rule contributes to a list that includes it.
    virtual std::expected<void, filekitcore::AnyError> collectPatterns(const TextMateRuleRegistry& registry,
                                                                       RegExpSourceList& into) const = 0;
    // The scanner over the patterns this rule can match next; endRegexSource is the end pattern
    // of a begin/end rule completed from its begin match.
    std::expected<CompiledRulePtr, filekitcore::AnyError> compile(TextMateRuleCompilerContext& context,
                                                                  std::optional<std::string_view> endRegexSource);
    std::expected<CompiledRulePtr, filekitcore::AnyError> compileAG(TextMateRuleCompilerContext& context,
                                                                    std::optional<std::string_view> endRegexSource,
                                                                    bool allowA, bool allowG);

protected:
    Rule(RuleKind kind, std::optional<TextMateLocation> location, RuleID id, std::optional<std::string> name,
         std::optional<std::string> contentName);

    // The list compile() and compileAG() compile, built on first use into `cachedCompiledPatterns_`
    // and completed from endRegexSource where the rule needs it.
    virtual std::expected<RegExpSourceList*, filekitcore::AnyError> patternList(
        TextMateRuleCompilerContext& context, std::optional<std::string_view> endRegexSource) = 0;

    std::unique_ptr<RegExpSourceList> cachedCompiledPatterns_;

private:
    RuleKind kind_;
    std::optional<TextMateLocation> location_;
    RuleID id_;
    std::optional<std::string> name_;
    bool nameIsCapturing_ = false;
    std::optional<std::string> contentName_;
    bool contentNameIsCapturing_ = false;
};

using RulePtr = std::shared_ptr<Rule>;

class CaptureRule;
// Entry n belongs to capture group n; null where no rule is given. The rules belong to the table.
using CaptureRuleList = std::vector<const CaptureRule*>;

// The three kinds whose pattern list the factory may complete later.
class RuleWithPatterns {
public:
    virtual ~RuleWithPatterns() = default;
    const std::vector<RuleID>& patterns() const { return patterns_; }
    bool hasMissingPatterns() const { return hasMissingPatterns_; }
    // Takes the new list and drops the compiled lists built from the old one.
    void replacePatterns(CompilePatternsResult result) {
        patterns_ = std::move(result.patterns);
        hasMissingPatterns_ = result.hasMissingPatterns;
        dropCompiledPatterns();
    }

protected:
    explicit RuleWithPatterns(CompilePatternsResult compiled)
        : hasMissingPatterns_(compiled.hasMissingPatterns), patterns_(std::move(compiled.patterns)) {}
    virtual void dropCompiledPatterns() = 0;

private:
    bool hasMissingPatterns_;
    std::vector<RuleID> patterns_;
};

// The rule of one capture group: its names, and the rule whose patterns tokenize the captured
// text again (0 for none).
class CaptureRule final : public Rule {
public:
    CaptureRule(std::optional<TextMateLocation> location, RuleID id, std::optional<std::string> name,
                std::optional<std::string> contentName, RuleID retokenizeCapturedWithRuleID);

    RuleID retokenizeCapturedWithRuleID() const { return retokenizeCapturedWithRuleID_; }

    std::expected<void, filekitcore::AnyError> collectPatterns(const TextMateRuleRegistry& registry,
                                                               RegExpSourceList& into) const override;

private:
    std::expected<RegExpSourceList*, filekitcore::AnyError> patternList(
        TextMateRuleCompilerContext& context, std::optional<std::string_view> endRegexSource) override;

    RuleID retokenizeCapturedWithRuleID_;
};

class MatchRule final : public Rule {
public:
    MatchRule(std::optional<TextMateLocation> location, RuleID id, std::optional<std::string> name,
              std::string_view match, CaptureRuleList captures);

    const RegExpSourcePtr& matchSource() const { return matchSource_; }
    const CaptureRuleList& captures() const { return captures_; }
    const std::string& debugMatchRegExp() const { return matchSource_->source(); }

    std::expected<void, filekitcore::AnyError> collectPatterns(const TextMateRuleRegistry& registry,
                                                               RegExpSourceList& into) const override;

private:
    std::expected<RegExpSourceList*, filekitcore::AnyError> patternList(
        TextMateRuleCompilerContext& context, std::optional<std::string_view> endRegexSource) override;

    RegExpSourcePtr matchSource_;
    CaptureRuleList captures_;
};

class IncludeOnlyRule final : public Rule, public RuleWithPatterns {
public:
    IncludeOnlyRule(std::optional<TextMateLocation> location, RuleID id, std::optional<std::string> name,
                    std::optional<std::string> contentName, CompilePatternsResult compiledPatterns);

    // Gathers the rules this one includes, following nested include-only rules with a path of
    // their own; fails past 64 nested levels and on a rule met again on its own path.
    std::expected<void, filekitcore::AnyError> collectPatterns(const TextMateRuleRegistry& registry,
                                                               RegExpSourceList& into) const override;

private:
    std::expected<RegExpSourceList*, filekitcore::AnyError> patternList(
        TextMateRuleCompilerContext& context, std::optional<std::string_view> endRegexSource) override;

    void dropCompiledPatterns() override { dispose(); }
};

class BeginEndRule final : public Rule, public RuleWithPatterns {
public:
    // Without an end (or with an empty one) the end pattern is U+FFFF, which never matches.
    BeginEndRule(std::optional<TextMateLocation> location, RuleID id, std::optional<std::string> name,
                 std::optional<std::string> contentName, std::string_view begin, CaptureRuleList beginCaptures,
                 std::optional<std::string_view> end, CaptureRuleList endCaptures,
                 std::optional<bool> applyEndPatternLast, CompilePatternsResult compiledPatterns);

    const RegExpSourcePtr& beginSource() const { return beginSource_; }
    const CaptureRuleList& beginCaptures() const { return beginCaptures_; }
    const RegExpSourcePtr& endSource() const { return endSource_; }
    bool endHasBackReferences() const { return endHasBackReferences_; }
    const CaptureRuleList& endCaptures() const { return endCaptures_; }
    bool applyEndPatternLast() const { return applyEndPatternLast_; }
    const std::string& debugBeginRegExp() const { return beginSource_->source(); }
    const std::string& debugEndRegExp() const { return endSource_->source(); }


    // The end pattern with its back-references filled from the begin match.
    std::expected<std::string, filekitcore::AnyError> getEndWithResolvedBackReferences(
        std::string_view lineText, const std::vector<OnigCaptureIndex>& captureIndices) const;

    std::expected<void, filekitcore::AnyError> collectPatterns(const TextMateRuleRegistry& registry,
                                                               RegExpSourceList& into) const override;

private:
    std::expected<RegExpSourceList*, filekitcore::AnyError> patternList(
        TextMateRuleCompilerContext& context, std::optional<std::string_view> endRegexSource) override;

    RegExpSourcePtr beginSource_;
    CaptureRuleList beginCaptures_;
    RegExpSourcePtr endSource_;
    bool endHasBackReferences_;
    CaptureRuleList endCaptures_;
    bool applyEndPatternLast_;
    void dropCompiledPatterns() override { dispose(); }
};

class BeginWhileRule final : public Rule, public RuleWithPatterns {
public:
    BeginWhileRule(std::optional<TextMateLocation> location, RuleID id, std::optional<std::string> name,
                   std::optional<std::string> contentName, std::string_view begin, CaptureRuleList beginCaptures,
                   std::string_view whilePattern, CaptureRuleList whileCaptures, CompilePatternsResult compiledPatterns);

    const RegExpSourcePtr& beginSource() const { return beginSource_; }
    const CaptureRuleList& beginCaptures() const { return beginCaptures_; }
    const CaptureRuleList& whileCaptures() const { return whileCaptures_; }
    const RegExpSourcePtr& whileSource() const { return whileSource_; }
    bool whileHasBackReferences() const { return whileHasBackReferences_; }
    const std::string& debugBeginRegExp() const { return beginSource_->source(); }
    const std::string& debugWhileRegExp() const { return whileSource_->source(); }


    std::expected<std::string, filekitcore::AnyError> getWhileWithResolvedBackReferences(
        std::string_view lineText, const std::vector<OnigCaptureIndex>& captureIndices) const;

    void dispose() override;
    std::expected<void, filekitcore::AnyError> collectPatterns(const TextMateRuleRegistry& registry,
                                                               RegExpSourceList& into) const override;
    // The scanner over the while pattern alone; endRegexSource is the while pattern completed
    // from the begin match (without it a pattern with back-references becomes U+FFFF).
    std::expected<CompiledRulePtr, filekitcore::AnyError> compileWhile(TextMateOnigLibrary& library,
                                                                       std::optional<std::string_view> endRegexSource);
    std::expected<CompiledRulePtr, filekitcore::AnyError> compileWhileAG(
        TextMateOnigLibrary& library, std::optional<std::string_view> endRegexSource, bool allowA, bool allowG);

private:
    std::expected<RegExpSourceList*, filekitcore::AnyError> patternList(
        TextMateRuleCompilerContext& context, std::optional<std::string_view> endRegexSource) override;
    RegExpSourceList& preparedWhileList(std::optional<std::string_view> endRegexSource);

    RegExpSourcePtr beginSource_;
    CaptureRuleList beginCaptures_;
    CaptureRuleList whileCaptures_;
    RegExpSourcePtr whileSource_;
    bool whileHasBackReferences_;
    void dropCompiledPatterns() override { dispose(); }

    std::unique_ptr<RegExpSourceList> cachedCompiledWhilePatterns_;
};

}  // namespace zorvik::lumoracore
