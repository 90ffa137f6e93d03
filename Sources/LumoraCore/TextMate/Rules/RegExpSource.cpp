#include "LumoraCore/TextMate/Rules/RegExpSource.h"

#include "LumoraCore/Text/UTF8Scalars.h"
#include "LumoraCore/TextMate/Rules/ECMAScriptText.h"
#include "LumoraCore/TextMate/Rules/TextMateOnigLibrary.h"
#include "LumoraCore/TextMate/Rules/TextMateRuleError.h"
#include "LumoraCore/TextMate/Scanner/TextMateOnigScanner.h"
#include "LumoraCore/TextMate/Scopes/ZorvikPatch.h"

#include "FileKitCore/Try.h"

#include <fmt/format.h>

#include <limits>

namespace zorvik::lumoracore {

namespace {

// `\z` matches at the very end only; the engine searches lines that end in "\n", so it becomes
// "at the end, and not right after or before a line feed".
constexpr std::string_view endOfTextRewrite = "$(?!\\n)(?<!\\n)";
// U+FFFF in UTF-8: after a backslash it matches only that character, which no line holds.
constexpr std::string_view switchedOffAnchor = "\xEF\xBF\xBF";

// Bytes of the character after the backslash at i (which has one).
std::size_t escapedWidth(std::string_view text, std::size_t i) { return text::scalarAt(text, i + 1).bytes; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Back-references

std::expected<std::string, filekitcore::AnyError> resolveBackReferences(
    std::string_view pattern, std::string_view lineText, const std::vector<OnigCaptureIndex>& captureIndices) {
    constexpr std::int64_t limit = ZorvikPatchLimits::maxPatternBytes;
    std::string out;
    out.reserve(pattern.size());
    std::int64_t bytes = 0;
    std::vector<std::optional<std::string>> escaped;  // per group, made on first use
    ZorvikReplacementCounter* const counter = ZorvikPatchProbe::counter();
    const auto grow = [&](std::int64_t n) -> bool {
        bytes += n;
        return bytes <= limit;
    };
    const auto tooLong = [&] {
        return std::unexpected(filekitcore::AnyError(ZorvikPatchError::expandedPatternTooLong(bytes)));
    };

    std::size_t i = 0;
    while (i < pattern.size()) {
        const char c = pattern[i];
        if (c == '\\' && i + 1 < pattern.size() && isASCIIDigit(pattern[i + 1])) {
            std::size_t j = i + 1;
            std::uint64_t number = 0;
            bool overflow = false;
            for (; j < pattern.size() && isASCIIDigit(pattern[j]); ++j) {
                const auto digit = static_cast<std::uint64_t>(pattern[j] - '0');
                if (number > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) overflow = true;
                if (!overflow) number = number * 10 + digit;
            }
            i = j;
            if (overflow || number >= captureIndices.size()) continue;
            if (escaped.empty()) escaped.resize(captureIndices.size());
            std::optional<std::string>& group = escaped[number];
            if (!group) {
                const OnigCaptureIndex& capture = captureIndices[number];
                const Substring captured = javascriptSubstring(lineText, capture.start, capture.end);
                if (counter) counter->add({.captureStrings = 1, .captureUnits = captured.utf16Length, .references = 0});
                group = escapeRegExpCharacters(captured.text);
            }
            if (!grow(static_cast<std::int64_t>(group->size()))) return tooLong();
            out.append(*group);
            continue;
        }
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            if (!grow(1)) return tooLong();
            out.push_back(c);
            ++i;
            continue;
        }
        const text::Scalar s = text::scalarAt(pattern, i);
        if (s.value > 0xFFFF) {
            // Counted unit by unit, as two halves of a surrogate pair.
            if (!grow(2) || !grow(2)) return tooLong();
            out.append(pattern.substr(i, s.bytes));
        } else if (s.value == text::replacementCharacter && s.bytes == 1) {
            if (!grow(3)) return tooLong();
            text::appendUTF8(out, text::replacementCharacter);
        } else {
            if (!grow(static_cast<std::int64_t>(s.bytes))) return tooLong();
            out.append(pattern.substr(i, s.bytes));
        }
        i += s.bytes;
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// RegExpSource

RegExpSource::RegExpSource(std::string_view pattern, RuleID ruleID) : ruleID_(ruleID) {
    std::string rewritten;
    std::size_t cut = 0;
    bool anyRewrite = false;
    std::size_t i = 0;
    while (i < pattern.size()) {
        if (pattern[i] != '\\' || i + 1 == pattern.size()) {
            ++i;
            continue;
        }
        const char next = pattern[i + 1];
        if (next == 'z') {
            rewritten.append(pattern.substr(cut, i - cut));
            rewritten.append(endOfTextRewrite);
            cut = i + 2;
            anyRewrite = true;
        } else if (next == 'A' || next == 'G') {
            hasAnchor_ = true;
        }
        i += 1 + escapedWidth(pattern, i);
    }
    if (anyRewrite) {
        rewritten.append(pattern.substr(cut));
        source_ = std::move(rewritten);
    } else {
        source_ = std::string(pattern);
    }
    for (std::size_t k = 0; k + 1 < source_.size(); ++k)
        if (source_[k] == '\\' && isASCIIDigit(source_[k + 1])) {
            hasBackReferences_ = true;
            break;
        }
    if (hasAnchor_) buildAnchorCache();
}

void RegExpSource::setSource(std::string_view text) {
    if (text == source_) return;
    source_ = std::string(text);
    if (hasAnchor_) buildAnchorCache();
}

void RegExpSource::buildAnchorCache() {
    AnchorCache cache;
    const std::string_view s = source_;
    std::size_t i = 0;
    while (i < s.size()) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            const char c = s[i];
            cache.a0g0.push_back(c);
            cache.a0g1.push_back(c);
            cache.a1g0.push_back(c);
            cache.a1g1.push_back(c);
            ++i;
            continue;
        }
        const std::size_t width = escapedWidth(s, i);
        const std::string_view pair = s.substr(i, 1 + width);
        const char next = s[i + 1];
        if (next == 'A') {
            cache.a0g0.append("\\").append(switchedOffAnchor);
            cache.a0g1.append("\\").append(switchedOffAnchor);
            cache.a1g0.append(pair);
            cache.a1g1.append(pair);
        } else if (next == 'G') {
            cache.a0g0.append("\\").append(switchedOffAnchor);
            cache.a0g1.append(pair);
            cache.a1g0.append("\\").append(switchedOffAnchor);
            cache.a1g1.append(pair);
        } else {
            cache.a0g0.append(pair);
            cache.a0g1.append(pair);
            cache.a1g0.append(pair);
            cache.a1g1.append(pair);
        }
        i += 1 + width;
    }
    anchorCache_ = std::move(cache);
}

std::shared_ptr<RegExpSource> RegExpSource::clone() const { return std::make_shared<RegExpSource>(source_, ruleID_); }

std::expected<std::string, filekitcore::AnyError> RegExpSource::resolveBackReferences(
    std::string_view lineText, const std::vector<OnigCaptureIndex>& captureIndices) const {
    return lumoracore::resolveBackReferences(source_, lineText, captureIndices);
}

const std::string& RegExpSource::resolveAnchors(bool allowA, bool allowG) const {
    if (!anchorCache_) return source_;
    if (allowA) return allowG ? anchorCache_->a1g1 : anchorCache_->a1g0;
    return allowG ? anchorCache_->a0g1 : anchorCache_->a0g0;
}

// ---------------------------------------------------------------------------------------------
// CompiledRule

namespace {

std::vector<std::string> textsOf(const std::vector<RegExpSourcePtr>& sources,
                                 const std::optional<CompiledRule::Anchors>& anchors) {
    std::vector<std::string> texts;
    texts.reserve(sources.size());
    for (const RegExpSourcePtr& source : sources)
        texts.push_back(anchors ? source->resolveAnchors(anchors->allowA, anchors->allowG) : source->source());
    return texts;
}

}  // namespace

CompiledRule::CompiledRule(std::vector<RegExpSourcePtr> sources, std::optional<Anchors> anchors,
                           std::unique_ptr<TextMateOnigScanner> scanner)
    : sources_(std::move(sources)), anchors_(anchors), scanner_(std::move(scanner)) {
    ruleIDs_.reserve(sources_.size());
    for (const RegExpSourcePtr& source : sources_) ruleIDs_.push_back(source->ruleID());
}

CompiledRule::~CompiledRule() = default;

std::expected<CompiledRulePtr, filekitcore::AnyError> CompiledRule::make(TextMateOnigLibrary& library,
                                                                         std::vector<RegExpSourcePtr> sources,
                                                                         std::optional<Anchors> anchors) {
    auto scanner = library.createOnigScanner(textsOf(sources, anchors));
    if (!scanner) return std::unexpected(std::move(scanner).error());
    return CompiledRulePtr(new CompiledRule(std::move(sources), anchors, std::move(*scanner)));
}

std::vector<std::string> CompiledRule::regularExpressions() const {
    if (disposedTexts_) return *disposedTexts_;
    return textsOf(sources_, anchors_);
}

std::expected<std::optional<FindNextMatchResult>, filekitcore::AnyError> CompiledRule::answer(
    std::expected<std::optional<OnigMatch>, OnigurumaError> found) const {
    if (!found) return std::unexpected(filekitcore::AnyError(std::move(found).error()));
    if (!*found) return std::optional<FindNextMatchResult>();
    OnigMatch& match = **found;
    if (match.index < 0 || match.index >= static_cast<std::int64_t>(ruleIDs_.size()))
        return std::unexpected(filekitcore::AnyError(TextMateRuleError::invalidScannerPatternIndex(match.index)));
    return std::optional<FindNextMatchResult>(
        FindNextMatchResult{ruleIDs_[static_cast<std::size_t>(match.index)], std::move(match.captureIndices)});
}

std::expected<std::optional<FindNextMatchResult>, filekitcore::AnyError> CompiledRule::findNextMatchSync(
    std::string_view text, std::int64_t startPosition, OnigFindOptions options) {
    if (!scanner_) return std::unexpected(filekitcore::AnyError(TextMateRuleError::disposedCompiledRule()));
    return answer(scanner_->findNextMatchSync(text, startPosition, options));
}

std::expected<std::optional<FindNextMatchResult>, filekitcore::AnyError> CompiledRule::findNextMatchSync(
    const std::shared_ptr<const OnigString>& string, std::int64_t startPosition, OnigFindOptions options) {
    if (!scanner_) return std::unexpected(filekitcore::AnyError(TextMateRuleError::disposedCompiledRule()));
    return answer(scanner_->findNextMatchSync(string, startPosition, options));
}

void CompiledRule::dispose() {
    if (!scanner_) return;
    scanner_->dispose();
    scanner_.reset();
    // A source may change after its list's compilations are disposed.
    disposedTexts_ = textsOf(sources_, anchors_);
    sources_.clear();
}

std::string CompiledRule::description() const {
    const std::vector<std::string> texts = regularExpressions();
    std::string out;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) out.push_back('\n');
        out += fmt::format("   - {}: {}", ruleIDs_[i], texts[i]);
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// RegExpSourceList

void RegExpSourceList::push(RegExpSourcePtr source) {
    hasAnchors_ = hasAnchors_ || source->hasAnchor();
    items_.push_back(std::move(source));
}

void RegExpSourceList::unshift(RegExpSourcePtr source) {
    hasAnchors_ = hasAnchors_ || source->hasAnchor();
    items_.insert(items_.begin(), std::move(source));
}

void RegExpSourceList::setSource(std::size_t index, std::string_view text) {
    RegExpSource& item = *items_.at(index);
    if (item.source() == text) return;
    dispose();
    item.setSource(text);
}

std::expected<CompiledRulePtr, filekitcore::AnyError> RegExpSourceList::compile(TextMateOnigLibrary& library) {
    if (cached_) return cached_;
    cached_ = ZORVIK_TRY(CompiledRule::make(library, items_, std::nullopt));
    return cached_;
}

std::expected<CompiledRulePtr, filekitcore::AnyError> RegExpSourceList::compileAG(TextMateOnigLibrary& library,
                                                                                  bool allowA, bool allowG) {
    if (!hasAnchors_) return compile(library);
    CompiledRulePtr& slot = anchorCache_[(allowA ? 2 : 0) + (allowG ? 1 : 0)];
    if (slot) return slot;
    slot = ZORVIK_TRY(CompiledRule::make(library, items_, CompiledRule::Anchors{allowA, allowG}));
    return slot;
}

void RegExpSourceList::dispose() {
    if (cached_) cached_->dispose();
    for (const CompiledRulePtr& compiled : anchorCache_)
        if (compiled) compiled->dispose();
    cached_.reset();
    anchorCache_ = {};
}

}  // namespace zorvik::lumoracore
