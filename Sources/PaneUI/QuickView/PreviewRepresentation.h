#pragma once
// How the quick view shows a preview plan: in which representation (text, hex, image, table or
// none), how its bytes decode as text, which plan the preview view displays for a representation,
// what the preview head says, and the volume that holds a folder. Pure functions apart from the
// content-type lookup of a name's extension. No Qt.

#include "FileKitCore/Paths/FSPath.h"
#include "PaneUI/QuickView/PreviewHeadModel.h"
#include "Preview/PreviewPlan.h"
#include "Preview/TextLoader.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zorvik::commands {
class RowFormatter;
}
namespace zorvik::preview {
class ContentTypes;
}

namespace zorvik::paneui {

struct VolumeEntry;

namespace PreviewRepresentation {

using Representation = PreviewHeadRepresentation;

// The file of a document, text or hex plan; none for folders and plans without preview.
std::optional<std::string> url(const preview::PreviewPlan& plan);
// The extension of the file's name ("csv" of "a.b.csv"); none for a name without one, a name
// that starts with its only dot, or one ending in a dot.
std::optional<std::string> extension(const std::string& url);
// Whether the URL's extension names a PDF document.
bool isPDF(const std::string& url, const preview::ContentTypes& types);
// Its extension's type conforms to text or XML.
bool isTextual(const std::string& url, const preview::ContentTypes& types);
// Comma-separated (tried first) or tab-separated text by its extension.
bool isDelimited(const std::string& url, const preview::ContentTypes& types);
// A document plan whose file is textual.
bool isTextualQuickLook(const preview::PreviewPlan& plan, const preview::ContentTypes& types);

preview::TextInterpretation interpretation(const preview::PreviewPlan& plan, const preview::ContentTypes& types);
Representation representation(const preview::PreviewPlan& plan, std::optional<Representation> forced,
                              std::optional<DelimitedStart> tableStart, const preview::ContentTypes& types);
// The plan the preview view displays for a representation; the interpretation still comes from
// the plan itself.
preview::PreviewPlan displayPlan(const preview::PreviewPlan& plan, Representation as);

// The name of the deepest listed volume that holds `path` (the first of equal depth); none when
// no listed volume does.
std::optional<std::string> volumeName(const filekitcore::FSPath& path, const std::vector<VolumeEntry>& volumes);

// What the head of a shown plan is built from.
struct HeadInputs {
    // The plan (after a failed load the unreadable one) and the plan displayed for it.
    preview::PreviewPlan plan;
    preview::PreviewPlan displayed;
    bool tableShown = false;
    // The byte count of the loaded text (or of its first slice) and of the hex pager.
    std::optional<std::int64_t> loadedTextBytes;
    std::optional<std::int64_t> pagerBytes;
    // The quick view's record of the entry.
    std::optional<std::string> entryName;
    std::optional<filekitcore::FSPath> linkTarget;
    std::optional<std::int64_t> entryByteCount;
    bool tableFailed = false;
};

// The head model; the formatter is used on the main thread.
PreviewHeadModel headModel(const HeadInputs& inputs, const preview::ContentTypes& types,
                           const commands::RowFormatter& formatter);

}  // namespace PreviewRepresentation

}  // namespace zorvik::paneui
