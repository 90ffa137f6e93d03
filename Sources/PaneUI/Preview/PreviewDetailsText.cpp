#include "PaneUI/Preview/PreviewDetailsText.h"

#include "Commands/Localization.h"
#include "Commands/Pane/Rows/RowFormatter.h"
#include "PaneUI/Preview/PreviewStateModel.h"

#include <type_traits>
#include <variant>

namespace zorvik::paneui::PreviewDetailsText {

using filekitcore::TextEncodingVerdict;
using preview::PreviewDetails;

namespace {

std::string detailsText(const char* german, std::vector<std::string> numbers = {}) {
    return commands::localized(commands::LocalizationValue(german, std::move(numbers)));
}

std::string detailsNumber(std::int64_t value) { return std::to_string(value); }

// A counted text in the singular for exactly one, else in the plural ("1 Zeile", "0 Zeilen").
std::string counted(std::int64_t count, const char* one, const char* many) {
    return detailsText(count == 1 ? one : many, {detailsNumber(count)});
}

std::string detailsEncoding(TextEncodingVerdict verdict, bool latin1) {
    if (latin1) return detailsText("Latin-1");
    switch (verdict) {
        case TextEncodingVerdict::utf8: return detailsText("UTF-8");
        case TextEncodingVerdict::utf16LE: return detailsText("UTF-16 LE");
        case TextEncodingVerdict::utf16BE: return detailsText("UTF-16 BE");
        case TextEncodingVerdict::binary: break;
    }
    return {};
}

std::string delimiterName(preview::Delimiter delimiter) {
    switch (delimiter) {
        case preview::Delimiter::comma: return detailsText("Trennzeichen: Komma");
        case preview::Delimiter::semicolon: return detailsText("Trennzeichen: Semikolon");
        case preview::Delimiter::tab: return detailsText("Trennzeichen: Tab");
    }
    return {};
}

std::string detailsTruncated(bool truncated) { return truncated ? detailsText("gekürzt auf 64 MB") : std::string(); }

std::string cutLines(std::int64_t count) {
    return count >= 1 ? counted(count, "%lld Zeile gekürzt (max. 64 KB)", "%lld Zeilen gekürzt (max. 64 KB)")
                      : std::string();
}

std::string fallbackHint(const std::optional<preview::DelimitedParseFailure>& failure) {
    if (!failure) return {};
    switch (*failure) {
        case preview::DelimitedParseFailure::unbalancedQuotes:
            return detailsText("Keine Tabelle: Anführungszeichen nicht geschlossen");
        case preview::DelimitedParseFailure::inconsistentColumns:
            return detailsText("Keine Tabelle: Spaltenzahl uneinheitlich");
    }
    return {};
}

}  // namespace

std::string rows(std::int64_t shown, std::optional<std::int64_t> total) {
    if (!total) return counted(shown, "Erste %lld Zeile, weitere fehlen", "Erste %lld Zeilen, weitere fehlen");
    if (shown < *total) {
        const std::int64_t missing = *total - shown;
        return detailsText(missing == 1 ? "Erste %lld von %lld Zeilen, %lld fehlt" : "Erste %lld von %lld Zeilen, %lld fehlen",
                           {detailsNumber(shown), detailsNumber(*total), detailsNumber(missing)});
    }
    return counted(shown, "%lld Zeile", "%lld Zeilen");
}

std::vector<std::string> parts(const PreviewDetails& details, const commands::RowFormatter& formatter) {
    return std::visit(
        [&](const auto& body) -> std::vector<std::string> {
            using B = std::decay_t<decltype(body)>;
            if constexpr (std::is_same_v<B, PreviewDetails::Text>) {
                return {detailsEncoding(body.encoding, body.latin1),
                        details.loadingRest ? std::string() : counted(body.lines, "%lld Zeile", "%lld Zeilen"),
                        formatter.byteSize(body.bytes), detailsTruncated(body.truncated), cutLines(body.cutLineCount)};
            } else if constexpr (std::is_same_v<B, PreviewDetails::Hex>) {
                return {detailsText("Hex"), formatter.byteSize(body.bytes), detailsTruncated(body.truncated)};
            } else if constexpr (std::is_same_v<B, PreviewDetails::Table>) {
                return {detailsEncoding(body.encoding, body.latin1),
                        delimiterName(body.delimiter),
                        counted(body.columns, "%lld Spalte", "%lld Spalten"),
                        rows(body.shownRows, body.totalRows),
                        formatter.byteSize(body.bytes),
                        detailsTruncated(body.fileTruncated)};
            } else if constexpr (std::is_same_v<B, PreviewDetails::QuickLook>) {
                return {body.typeDescription.value_or(std::string()),
                        body.bytes ? formatter.byteSize(*body.bytes) : std::string()};
            } else if constexpr (std::is_same_v<B, preview::FolderInfo>) {
                return {detailsText("Ordner"), counted(body.entryCount, "%lld Eintrag", "%lld Einträge"),
                        body.countIsIncomplete ? detailsText("Anzahl unvollständig") : std::string(),
                        body.modified ? formatter.date(*body.modified) : std::string()};
            } else {
                const std::optional<PreviewStateModel> card =
                    PreviewStateModel::make(preview::PreviewPlan::none(body), formatter);
                const auto* special = std::get_if<preview::NoPreviewReason::Special>(&body.value);
                return {card ? card->title : std::string(), special ? special->kind : std::string()};
            }
        },
        details.body);
}

std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& part : parts) {
        if (part.empty()) continue;
        if (!out.empty()) out += " \u00b7 ";
        out += part;
    }
    return out;
}

std::string text(const PreviewDetails& details, const commands::RowFormatter& formatter) {
    std::vector<std::string> all = parts(details, formatter);
    all.push_back(fallbackHint(details.tableFallback));
    if (details.loadingRest) all.push_back(detailsText("Rest wird noch geladen"));
    return joined(all);
}

}  // namespace zorvik::paneui::PreviewDetailsText
