#pragma once
// How the detail of a compared pair shows the two files: side by side as text, as two previews,
// or by their metadata alone; and whether reading their bytes is worth it at all. Any thread.

#include "Commands/Editor/EditorTextFormat.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zorvik::filekitcore {
struct FileItem;
}

namespace zorvik::commands {

class ContentTypeService;

struct CompareDetailKind {
    struct Text {
        std::string left;
        std::string right;
        EditorTextFormat format;  // the left file's
        bool operator==(const Text&) const = default;
    };
    struct QuickLook {
        bool operator==(const QuickLook&) const = default;
    };
    struct MetadataOnly {
        bool operator==(const MetadataOnly&) const = default;
    };

    std::variant<Text, QuickLook, MetadataOnly> value = MetadataOnly{};

    // Bytes per file; one more is too large.
    static constexpr std::int64_t maxTextBytes = 20'000'000;

    static CompareDetailKind text(std::string left, std::string right, EditorTextFormat format) {
        return {Text{std::move(left), std::move(right), format}};
    }
    static CompareDetailKind quickLook() { return {QuickLook{}}; }
    static CompareDetailKind metadataOnly() { return {MetadataOnly{}}; }

    bool isText() const { return std::holds_alternative<Text>(value); }
    bool isQuickLook() const { return std::holds_alternative<QuickLook>(value); }
    bool isMetadataOnly() const { return std::holds_alternative<MetadataOnly>(value); }
    const Text* textValue() const { return std::get_if<Text>(&value); }
    bool operator==(const CompareDetailKind&) const = default;

    static CompareDetailKind classify(const std::optional<std::vector<std::uint8_t>>& leftBytes,
                                      const std::optional<std::vector<std::uint8_t>>& rightBytes,
                                      const filekitcore::FileItem& leftItem, const filekitcore::FileItem& rightItem);
    static bool wantsBytes(const filekitcore::FileItem& left, const filekitcore::FileItem& right);

    // A name whose type the previews show (images, PDF, media, office documents).
    static bool isQuickLookName(std::string_view name);
    // A name whose type is XML or plain text underneath (an SVG drawing).
    static bool isTextualImageName(std::string_view name);
    // The same over another type database (the system's in the statics above).
    static bool isQuickLookName(std::string_view name, const ContentTypeService& types);
    static bool isTextualImageName(std::string_view name, const ContentTypeService& types);
};

}  // namespace zorvik::commands
