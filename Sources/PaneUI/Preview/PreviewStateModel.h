#pragma once
// What the preview's state card says when there is no body to show: a folder's facts, why an
// item has no preview, that a preview is loading, or nothing at all. A plain value built from a
// preview plan; the card draws it. No Qt.

#include "Preview/PreviewPlan.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::commands {
class RowFormatter;
}

namespace zorvik::paneui {

struct PreviewStateModel {
    enum class Kind : std::uint8_t {
        folder,
        noEntry,
        unreadable,
        special,
        linkLoop,
        linkTargetMissing,
        remote,
        remoteTooLarge,
        remoteCopy,
        inArchive,
        loading,
        empty,
        unresponsive,
    };

    struct DetailRow {
        std::string label;
        std::string value;
        bool operator==(const DetailRow&) const = default;
    };

    Kind kind = Kind::empty;
    std::string title;
    std::string message;
    std::vector<DetailRow> detailRows;

    // The card of a folder or none plan; no card for the plans that have a body.
    static std::optional<PreviewStateModel> make(const preview::PreviewPlan& plan, const commands::RowFormatter& formatter);
    // "Lädt…" and the blank card.
    static PreviewStateModel loading();
    static PreviewStateModel empty();

    // The symbol the card shows for a kind.
    static std::string_view symbolName(Kind kind);

    bool operator==(const PreviewStateModel&) const = default;
};

}  // namespace zorvik::paneui

template <>
struct std::hash<zorvik::paneui::PreviewStateModel> {
    std::size_t operator()(const zorvik::paneui::PreviewStateModel& model) const noexcept;
};
