#include "PaneUI/QuickView/PreviewBody.h"

#include "FileKitCore/AnyError.h"
#include "PaneUI/QuickView/PreviewRepresentation.h"
#include "PaneUI/QuickView/QuickViewState.h"
#include "Preview/DelimitedTextReader.h"
#include "Preview/HexPager.h"

#include <cerrno>

namespace zorvik::paneui::QuickViewPresenting {

using preview::PreviewDetails;
using preview::PreviewPlan;
using Representation = PreviewHeadRepresentation;

namespace {

// The first `limit` bytes of valid UTF-8; a character cut at the end becomes U+FFFD.
std::string sampleOf(const std::string& text, std::size_t limit) {
    if (text.size() <= limit) return text;
    std::size_t end = limit;
    std::size_t lead = end;
    while (lead > 0 && (static_cast<unsigned char>(text[lead - 1]) & 0xC0) == 0x80 && end - lead < 3) --lead;
    if (lead > 0) {
        const auto byte = static_cast<unsigned char>(text[lead - 1]);
        const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        if (length > 1 && (lead - 1) + length > end) return text.substr(0, lead - 1) + "\xEF\xBF\xBD";
    }
    return text.substr(0, end);
}

PreviewDetails::Text textRow(const PreviewPlan& plan, const PreviewBody& body, const preview::ContentTypes& types) {
    PreviewDetails::Text text;
    if (body.loaded) {
        text.lines = body.loaded->lineCount;
        text.bytes = body.loaded->byteCount;
        text.truncated = body.loaded->truncated;
        text.cutLineCount = body.loaded->cutLineCount;
    }
    const bool usedLatin1 = body.loaded && body.loaded->usedLatin1;
    if (const auto* t = std::get_if<PreviewPlan::Text>(&plan.value)) {
        text.encoding = t->verdict;
        text.latin1 = usedLatin1;
    } else if (PreviewRepresentation::isTextualQuickLook(plan, types)) {
        text.encoding = filekitcore::TextEncodingVerdict::utf8;
        text.latin1 = usedLatin1;
    } else {
        text.encoding = filekitcore::TextEncodingVerdict::binary;
        text.latin1 = true;
    }
    return text;
}

PreviewDetails::QuickLook quickLookRow(const QuickViewState& state) {
    return PreviewDetails::QuickLook{state.entryTypeText, state.entryByteCount};
}

}  // namespace

std::expected<preview::DelimitedTable, preview::DelimitedParseFailure> makeTable(const preview::LoadedText& loaded,
                                                                                 const std::string& fileExtension,
                                                                                 std::int64_t maxRows) {
    if (loaded.cutLineCount > 0) return std::unexpected(preview::DelimitedParseFailure::inconsistentColumns);
    const std::string sample = sampleOf(loaded.text, delimiterSampleBytes);
    const auto delimiter = preview::DelimitedTextReader::detectDelimiter(sample, fileExtension);
    auto table = preview::DelimitedTextReader::parse(loaded.text, delimiter, maxRows);
    if (!table) return std::unexpected(table.error());
    if (loaded.truncated) {
        table->totalRows = std::nullopt;
        table->truncated = true;
    }
    return table;
}

std::int32_t unreadableErrno(const filekitcore::AnyError& error) {
    if (auto code = error.errnoValue()) return *code;
    if (error.is<preview::TextLoaderError>()) return EILSEQ;
    return EIO;
}

PreviewDetails details(const PreviewPlan& plan, Representation representation, const PreviewBody& body,
                       const QuickViewState& state, const preview::ContentTypes& types) {
    PreviewDetails details{PreviewDetails::Text{}, std::nullopt, false};
    switch (representation) {
        case Representation::text: details.body = textRow(plan, body, types); break;
        case Representation::hex: {
            PreviewDetails::Hex hex;
            if (body.pager) {
                hex.bytes = body.pager->byteCount();
                hex.truncated = body.pager->truncated();
            }
            details.body = hex;
            break;
        }
        case Representation::quickLook: details.body = quickLookRow(state); break;
        case Representation::table: {
            const auto* text = std::get_if<PreviewPlan::Text>(&plan.value);
            if (body.table && text) {
                PreviewDetails::Table table;
                table.encoding = text->verdict;
                if (body.loaded) {
                    table.latin1 = body.loaded->usedLatin1;
                    table.bytes = body.loaded->byteCount;
                    table.fileTruncated = body.loaded->truncated;
                }
                table.delimiter = body.table->delimiter;
                table.columns = body.table->columnCount();
                table.shownRows = body.table->shownRows;
                table.totalRows = body.table->totalRows;
                details.body = table;
            } else {
                details.body = textRow(plan, body, types);
            }
            break;
        }
        case Representation::none:
            if (const auto* folder = std::get_if<preview::FolderInfo>(&plan.value)) {
                details.body = *folder;
            } else if (const auto* reason = std::get_if<preview::NoPreviewReason>(&plan.value)) {
                details.body = *reason;
            } else {
                details.body = quickLookRow(state);
            }
            break;
    }
    return details;
}

}  // namespace zorvik::paneui::QuickViewPresenting
