#pragma once
// What one presentation of a preview loaded (text, hex pager, PDF and document facts, table), the
// table made from a loaded text, the errno of a failed load, and the status facts of what is
// shown. No Qt.

#include "PaneUI/QuickView/PreviewHeadModel.h"
#include "Preview/DelimitedTable.h"
#include "Preview/PDFLoader.h"
#include "Preview/PreviewPlan.h"
#include "Preview/TextLoader.h"

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

namespace zorvik::filekitcore {
class AnyError;
}
namespace zorvik::preview {
class ContentTypes;
class HexPager;
}  // namespace zorvik::preview

namespace zorvik::paneui {

struct PreviewDocumentLoad;
struct QuickViewState;

struct PreviewBody {
    std::optional<preview::LoadedText> loaded;
    std::shared_ptr<const preview::HexPager> pager;
    std::optional<preview::PDFLoad> pdf;
    // The document route's disk facts, read on the worker; none when not prepared.
    std::shared_ptr<PreviewDocumentLoad> document;
    std::optional<preview::DelimitedTable> table;
};

namespace QuickViewPresenting {

// The most rows a table holds, and the sample the delimiter is detected from.
inline constexpr std::int64_t maxTableRows = 10000;
inline constexpr std::size_t delimiterSampleBytes = 16384;

// Blocking; on a worker. A text with lines cut at the line limit is no table.
std::expected<preview::DelimitedTable, preview::DelimitedParseFailure> makeTable(const preview::LoadedText& loaded,
                                                                                 const std::string& fileExtension,
                                                                                 std::int64_t maxRows);
// The error's own errno; EILSEQ for bytes that are not text; else EIO.
std::int32_t unreadableErrno(const filekitcore::AnyError& error);
// The status facts of a shown plan in a representation.
preview::PreviewDetails details(const preview::PreviewPlan& plan, PreviewHeadRepresentation representation,
                                const PreviewBody& body, const QuickViewState& state,
                                const preview::ContentTypes& types);

}  // namespace QuickViewPresenting

}  // namespace zorvik::paneui
