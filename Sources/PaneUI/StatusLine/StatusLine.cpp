#include "PaneUI/StatusLine/StatusLine.h"

#include "Commands/GermanFormat.h"
#include "Commands/Pane/PaneState.h"
#include "Commands/Pane/Rows/RowFormatter.h"
#include "PaneUI/Themes/PaneUIText.h"

#include <limits>

namespace zorvik::paneui::StatusLine {

using commands::LocalizationValue;
using commands::PaneState;
using commands::RowFormatter;
using filekitcore::FileItem;
using filekitcore::FileKind;

namespace {

constexpr std::string_view dot = " · ";

const auto localized = paneUIResolved;

std::string joined(const std::vector<std::string>& pieces, std::string_view separator) {
    std::string result;
    for (const std::string& piece : pieces) {
        if (!result.empty()) result += separator;
        result += piece;
    }
    return result;
}

bool filtered(const PaneState& state) { return !state.filter.namePattern.isEmpty(); }

std::optional<std::string> filterHint(const PaneState& state, const RowFormatter& formatter) {
    if (!filtered(state)) return std::nullopt;
    const auto count = static_cast<std::int64_t>(state.entriesAfterHiddenRuleCount());
    return localized({"gefiltert aus %lld", {formatter.count(count)}});
}

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum)) return b > 0 ? std::numeric_limits<std::int64_t>::max() : 0;
    return sum;
}

std::vector<std::string> countAndSize(const PaneState& state, const std::vector<FileItem>& visible,
                                      const RowFormatter& formatter) {
    std::vector<std::string> labels;
    if (state.marked.empty()) {
        if (auto hint = filterHint(state, formatter)) labels.push_back(std::move(*hint));
        return labels;
    }
    std::int64_t count = 0;
    std::int64_t size = 0;
    for (const FileItem& item : visible) {
        if (!state.marked.contains(state.key(item))) continue;
        ++count;
        std::int64_t itemSize = item.logicalSize;
        if (item.kind == FileKind::directory) {
            const auto found = state.folderSizes.find(item.id);
            itemSize = found == state.folderSizes.end() ? 0 : found->second;
        }
        size = saturatingAdd(size, std::max<std::int64_t>(itemSize, 0));
    }
    labels.push_back(localized({"%lld markiert", {formatter.count(count)}}));
    labels.push_back(formatter.byteSize(size));
    if (filtered(state)) labels.push_back(localized("gefiltert"));
    return labels;
}

std::string summary(const PaneState& state, const std::vector<FileItem>& visible, const RowFormatter& formatter) {
    using Kind = commands::SearchResultsSnapshot::Origin::Kind;
    std::vector<std::string> labels;
    if (state.results) {
        switch (state.results->origin().kind) {
            case Kind::search: labels.push_back(localized("Suchergebnis")); break;
            case Kind::compare: labels.push_back(localized("Vergleich")); break;
            case Kind::terminal: labels.push_back(localized("Terminal")); break;
        }
        if (state.results->isIncomplete()) labels.push_back(localized("unvollständig"));
    }
    std::string head;
    if (state.listing.isFailed() || state.listing.isLoading()) {
        head = localized(state.listing.isFailed() ? "nicht lesbar" : "lädt …");
        if (filtered(state)) labels.push_back(localized("gefiltert"));
    } else {
        head = commands::GermanFormat::objects(static_cast<std::int64_t>(visible.size()));
        for (std::string& label : countAndSize(state, visible, formatter)) labels.push_back(std::move(label));
    }
    if (labels.empty()) return head;
    return head + " (" + joined(labels, ", ") + ")";
}

std::vector<std::string> remarks(const PaneState& state, const RowFormatter& formatter) {
    std::vector<std::string> pieces;
    if (state.location.path.isArchive() && !state.results) pieces.push_back(localized("schreibgeschützt (Archiv)"));
    if (state.listing.isComplete() && state.listing.skipped > 0) {
        pieces.push_back(localized({"%lld übersprungen", {formatter.count(state.listing.skipped)}}));
    }
    return pieces;
}

}  // namespace

Parts parts(const PaneState& state, const std::vector<FileItem>& visible, std::optional<std::int64_t> freeBytes,
            std::optional<std::int64_t> totalBytes, bool capacityUnknown, const RowFormatter& formatter) {
    std::optional<std::string> longPiece;
    std::optional<std::string> shortPiece;
    if (freeBytes) {
        shortPiece = localized({"%@ frei", {formatter.byteSize(*freeBytes)}});
        longPiece = totalBytes ? localized({"%@ frei von %@", {formatter.byteSize(*freeBytes), formatter.byteSize(*totalBytes)}})
                               : *shortPiece;
    } else if (capacityUnknown) {
        longPiece = localized("freier Platz unbekannt");
        shortPiece = localized("Platz unbekannt");
    }
    auto trailing = remarks(state, formatter);
    auto trailingShort = trailing;
    if (longPiece) trailing.push_back(*longPiece);
    if (shortPiece) trailingShort.push_back(*shortPiece);
    return {summary(state, visible, formatter), joined(trailing, dot), joined(trailingShort, dot)};
}

std::string text(const PaneState& state, const std::vector<FileItem>& visible, std::optional<std::int64_t> freeBytes,
                 const RowFormatter& formatter) {
    auto second = remarks(state, formatter);
    if (freeBytes) second.push_back(localized({"%@ frei", {formatter.byteSize(*freeBytes)}}));
    std::vector<std::string> pieces{summary(state, visible, formatter)};
    if (auto rest = joined(second, dot); !rest.empty()) pieces.push_back(std::move(rest));
    std::erase(pieces, std::string());
    return joined(pieces, dot);
}

}  // namespace zorvik::paneui::StatusLine
