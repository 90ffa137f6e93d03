#include "AppShell/Search/SearchWindowRules.h"

#include "AppShell/Search/SearchStatusText.h"

#include <limits>

namespace zorvik::appshell {

namespace SizeUnits {

std::string_view rawValue(SizeUnit unit) {
    switch (unit) {
    case SizeUnit::kib: return "KiB";
    case SizeUnit::mib: return "MiB";
    case SizeUnit::gib: return "GiB";
    }
    return "MiB";
}

std::optional<SizeUnit> fromRawValue(std::string_view text) {
    for (SizeUnit unit : all) {
        if (rawValue(unit) == text) return unit;
    }
    return std::nullopt;
}

std::int64_t multiplier(SizeUnit unit) {
    switch (unit) {
    case SizeUnit::kib: return 1024;
    case SizeUnit::mib: return 1024 * 1024;
    case SizeUnit::gib: return 1024 * 1024 * 1024;
    }
    return 1024 * 1024;
}

SizeUnit fitting(std::int64_t bytes) {
    if (bytes % multiplier(SizeUnit::gib) == 0) return SizeUnit::gib;
    if (bytes % multiplier(SizeUnit::mib) == 0) return SizeUnit::mib;
    return SizeUnit::kib;
}

}  // namespace SizeUnits

namespace SearchWindowRules {

std::optional<std::int64_t> bytes(std::string_view text, SizeUnit unit) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    if (text.empty()) return std::nullopt;
    bool negative = false;
    if (text.front() == '+' || text.front() == '-') {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    // Accumulated as a negative number so that the whole signed range can be read.
    std::int64_t value = 0;
    constexpr std::int64_t lowest = std::numeric_limits<std::int64_t>::min();
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const int digit = c - '0';
        if (value < (lowest + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        if (value == lowest) return std::nullopt;
        value = -value;
    }
    if (value < 0) return std::nullopt;
    std::int64_t product = 0;
    if (__builtin_mul_overflow(value, SizeUnits::multiplier(unit), &product)) return std::nullopt;
    return product;
}

std::pair<std::string, SizeUnit> split(std::optional<std::int64_t> bytes) {
    if (!bytes || *bytes <= 0) return {std::string(), SizeUnit::mib};
    const SizeUnit unit = SizeUnits::fitting(*bytes);
    return {std::to_string(*bytes / SizeUnits::multiplier(unit)), unit};
}

SearchDraft load(const search::SearchQuery& query, SearchDraft draft) {
    if (query.content) {
        draft.content = query.content->text;
        draft.isRegex = query.content->isRegex;
        draft.caseSensitive = query.content->caseSensitive;
    } else {
        draft.content.clear();
        draft.isRegex = false;
        draft.caseSensitive = false;
    }
    std::tie(draft.minSize, draft.minUnit) = split(query.minSize);
    std::tie(draft.maxSize, draft.maxUnit) = split(query.maxSize);
    if (query.modifiedAfter) {
        draft.afterEnabled = true;
        draft.after = *query.modifiedAfter;
    }
    if (query.modifiedBefore) {
        draft.beforeEnabled = true;
        draft.before = *query.modifiedBefore;
    }
    draft.depth = query.maxDepth.value_or(0);
    draft.cap = query.contentSizeCap ? std::to_string(*query.contentSizeCap / (1024 * 1024)) : std::string();
    return draft;
}

search::SearchQuery apply(const SearchDraft& draft, search::SearchQuery query) {
    if (draft.content.empty()) query.content.reset();
    else query.content = search::ContentQuery(draft.content, draft.isRegex, draft.caseSensitive);
    query.minSize = bytes(draft.minSize, draft.minUnit);
    query.maxSize = bytes(draft.maxSize, draft.maxUnit);
    query.modifiedAfter = draft.afterEnabled ? std::optional(draft.after) : std::nullopt;
    query.modifiedBefore = draft.beforeEnabled ? std::optional(draft.before) : std::nullopt;
    query.maxDepth = draft.depth >= 1 ? std::optional(draft.depth) : std::nullopt;
    query.contentSizeCap = bytes(draft.cap, SizeUnit::mib);
    return query;
}

bool advancedIsRefined(const search::SearchQuery& query) {
    const search::SearchQuery fresh(query.root);
    const bool plain = !query.minSize && !query.maxSize && !query.modifiedAfter && !query.modifiedBefore &&
                       !query.maxDepth && query.includeHidden == fresh.includeHidden &&
                       query.contentSizeCap == fresh.contentSizeCap;
    return !plain;
}

bool handOverEnabled(const commands::SearchWindowStore::State& state, bool hasHits) {
    using Kind = commands::SearchWindowStore::State::Kind;
    if (!hasHits) return false;
    switch (state.kind) {
    case Kind::done:
    case Kind::running:
    case Kind::stopped: return true;
    case Kind::failed: return state.failure && state.failure->kind == search::SearchFailure::Kind::tooManyTimeouts;
    case Kind::idle: return false;
    }
    return false;
}

std::string rootText(const filekitcore::FSPath& root) { return SearchStatusText::pathText(root); }

filekitcore::FSPath rootFromText(std::string_view text, const filekitcore::FSPath& current) {
    return filekitcore::FSPath(current.endpoint(), text);
}

}  // namespace SearchWindowRules

}  // namespace zorvik::appshell
