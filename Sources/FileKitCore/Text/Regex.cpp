#include "FileKitCore/Text/Regex.h"

#include <unicode/parseerr.h>
#include <unicode/uregex.h>
#include <unicode/utext.h>
#include <unicode/utypes.h>

namespace zorvik::filekitcore {

struct Regex::Compiled {
    std::string pattern;  // kept for the life of the expression, which was compiled from it
    URegularExpression* regex = nullptr;
    ~Compiled() {
        if (regex != nullptr) uregex_close(regex);
    }
};

namespace {

constexpr char emptyText[] = "";

RegexError failure(RegexError::Kind kind, UErrorCode status, std::int32_t offset = -1) {
    return RegexError{kind, u_errorName(status), offset};
}

UBool U_CALLCONV keepMatching(const void* context, int32_t /*steps*/) {
    const auto* stop = static_cast<const Regex::StopProbe*>(context);
    return (*stop)() ? false : true;
}

// One match run: a private copy of the expression set to the text.
class MatchRun {
public:
    MatchRun(URegularExpression* base, std::string_view text, const Regex::StopProbe& stop) {
        regex_ = uregex_clone(base, &status_);
        if (U_FAILURE(status_)) return;
        const char* bytes = text.empty() ? emptyText : text.data();
        utext_ = utext_openUTF8(nullptr, bytes, static_cast<int64_t>(text.size()), &status_);
        if (U_FAILURE(status_)) return;
        uregex_setUText(regex_, utext_, &status_);
        if (U_FAILURE(status_)) return;
        if (stop) uregex_setMatchCallback(regex_, keepMatching, &stop, &status_);
    }
    ~MatchRun() {
        if (regex_ != nullptr) uregex_close(regex_);
        if (utext_ != nullptr) utext_close(utext_);
    }
    MatchRun(const MatchRun&) = delete;
    MatchRun& operator=(const MatchRun&) = delete;

    // The setup's failure, if any.
    std::optional<RegexError> setupFailure() const {
        if (U_SUCCESS(status_)) return std::nullopt;
        return failure(RegexError::Kind::matchFailed, status_);
    }

    // Finds the next match (the first one when `first`); none at the end, or the failure.
    std::expected<bool, RegexError> advance(bool first) {
        UErrorCode status = U_ZERO_ERROR;
        const UBool found = first ? uregex_find64(regex_, 0, &status) : uregex_findNext(regex_, &status);
        if (status == U_REGEX_STOPPED_BY_CALLER) return std::unexpected(failure(RegexError::Kind::stopped, status));
        if (U_FAILURE(status)) return std::unexpected(failure(RegexError::Kind::matchFailed, status));
        return found != 0;
    }

    std::optional<ByteRange> group(std::int32_t index) {
        UErrorCode status = U_ZERO_ERROR;
        const int64_t begin = uregex_start64(regex_, index, &status);
        const int64_t end = uregex_end64(regex_, index, &status);
        if (U_FAILURE(status) || begin < 0 || end < 0) return std::nullopt;
        return ByteRange{static_cast<std::size_t>(begin), static_cast<std::size_t>(end)};
    }

private:
    UErrorCode status_ = U_ZERO_ERROR;
    URegularExpression* regex_ = nullptr;
    UText* utext_ = nullptr;
};

}  // namespace

std::expected<Regex, RegexError> Regex::compile(std::string_view pattern, Options options) {
    auto compiled = std::make_shared<Compiled>();
    // ICU refuses an empty pattern; an empty group is the same expression (matches everywhere).
    compiled->pattern.assign(pattern.empty() ? std::string_view("(?:)") : pattern);
    UErrorCode status = U_ZERO_ERROR;
    const char* bytes = compiled->pattern.data();
    UText* text = utext_openUTF8(nullptr, bytes, static_cast<int64_t>(compiled->pattern.size()), &status);
    if (U_FAILURE(status)) return std::unexpected(failure(RegexError::Kind::invalidPattern, status));
    UParseError where{};
    where.offset = -1;
    compiled->regex = uregex_openUText(text, options.caseInsensitive ? UREGEX_CASE_INSENSITIVE : 0, &where, &status);
    utext_close(text);
    if (U_FAILURE(status)) {
        if (compiled->regex != nullptr) {
            uregex_close(compiled->regex);
            compiled->regex = nullptr;
        }
        return std::unexpected(failure(RegexError::Kind::invalidPattern, status, where.offset));
    }
    const int32_t groups = uregex_groupCount(compiled->regex, &status);
    if (U_FAILURE(status)) return std::unexpected(failure(RegexError::Kind::invalidPattern, status));
    return Regex(std::move(compiled), std::string(pattern), options, static_cast<std::size_t>(groups));
}

std::expected<bool, RegexError> Regex::findsMatch(std::string_view text, const StopProbe& stop) const {
    MatchRun run(compiled_->regex, text, stop);
    if (auto failed = run.setupFailure()) return std::unexpected(*failed);
    return run.advance(true);
}

std::expected<std::vector<RegexMatch>, RegexError> Regex::matches(std::string_view text, const StopProbe& stop) const {
    MatchRun run(compiled_->regex, text, stop);
    if (auto failed = run.setupFailure()) return std::unexpected(*failed);
    std::vector<RegexMatch> found;
    for (bool first = true;; first = false) {
        auto next = run.advance(first);
        if (!next) return std::unexpected(next.error());
        if (!*next) break;
        RegexMatch match;
        match.range = run.group(0).value_or(ByteRange{});
        match.groups.reserve(groupCount_);
        for (std::size_t g = 1; g <= groupCount_; ++g) match.groups.push_back(run.group(static_cast<std::int32_t>(g)));
        found.push_back(std::move(match));
    }
    return found;
}

}  // namespace zorvik::filekitcore
