#include "Commands/Compare/CompareDetailKind.h"

#include "Commands/ContentTypeService.h"
#include "Commands/Editor/EditorTextCodec.h"
#include "FileKitCore/Paths/FileItem.h"

#include <array>

namespace zorvik::commands {

namespace compare_detail_kind {

using Base = ContentTypeService::Base;

// The name's type by the text after its last dot; none without one.
std::optional<std::string> typeOfName(std::string_view name, const ContentTypeService& types) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return std::nullopt;
    return types.typeForExtension(name.substr(dot + 1), Base::data);
}

// The document types beyond the base ones, by MIME type; the iWork "sff" variants have none and
// are left out.
constexpr std::array<std::string_view, 12> documentTypes = {
    "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
    "application/vnd.openxmlformats-officedocument.presentationml.presentation",
    "application/msword",
    "application/vnd.ms-excel",
    "application/vnd.ms-powerpoint",
    "application/vnd.apple.pages",
    "application/vnd.apple.numbers",
    "application/vnd.apple.keynote",
    "application/vnd.oasis.opendocument.text",
    "application/vnd.oasis.opendocument.spreadsheet",
    "application/vnd.oasis.opendocument.presentation",
};

// The document types the database knows, looked up once per database (the system's is one).
std::vector<std::string> knownDocumentTypes(const ContentTypeService& types) {
    std::vector<std::string> out;
    for (std::string_view each : documentTypes) {
        if (auto found = types.type(each)) out.push_back(*found);
    }
    return out;
}

bool isQuickLookType(const std::string& type, const ContentTypeService& types, const std::vector<std::string>& documents) {
    for (Base base : {Base::image, Base::pdf, Base::movie, Base::audio, Base::presentation, Base::spreadsheet}) {
        if (types.conforms(type, base)) return true;
    }
    for (const std::string& each : documents) {
        if (types.conforms(type, each)) return true;
    }
    return false;
}

const ContentTypeService& systemTypes() {
    static const std::shared_ptr<const ContentTypeService> types = ContentTypeService::system();
    return *types;
}

const std::vector<std::string>& systemDocuments() {
    static const std::vector<std::string> documents = knownDocumentTypes(systemTypes());
    return documents;
}

}  // namespace compare_detail_kind

bool CompareDetailKind::isQuickLookName(std::string_view name, const ContentTypeService& types) {
    const auto type = compare_detail_kind::typeOfName(name, types);
    if (!type) return false;
    if (&types == &compare_detail_kind::systemTypes()) {
        return compare_detail_kind::isQuickLookType(*type, types, compare_detail_kind::systemDocuments());
    }
    return compare_detail_kind::isQuickLookType(*type, types, compare_detail_kind::knownDocumentTypes(types));
}

bool CompareDetailKind::isTextualImageName(std::string_view name, const ContentTypeService& types) {
    const auto type = compare_detail_kind::typeOfName(name, types);
    if (!type) return false;
    using Base = ContentTypeService::Base;
    return types.conforms(*type, Base::xml) || types.conforms(*type, Base::text);
}

bool CompareDetailKind::isQuickLookName(std::string_view name) {
    return isQuickLookName(name, compare_detail_kind::systemTypes());
}

bool CompareDetailKind::isTextualImageName(std::string_view name) {
    return isTextualImageName(name, compare_detail_kind::systemTypes());
}

bool CompareDetailKind::wantsBytes(const filekitcore::FileItem& left, const filekitcore::FileItem& right) {
    if (left.logicalSize > maxTextBytes || right.logicalSize > maxTextBytes) return false;
    return !(isQuickLookName(left.name) && !isTextualImageName(left.name));
}

CompareDetailKind CompareDetailKind::classify(const std::optional<std::vector<std::uint8_t>>& leftBytes,
                                              const std::optional<std::vector<std::uint8_t>>& rightBytes,
                                              const filekitcore::FileItem& leftItem,
                                              const filekitcore::FileItem& rightItem) {
    if (leftItem.logicalSize <= maxTextBytes && rightItem.logicalSize <= maxTextBytes && leftBytes && rightBytes) {
        auto left = EditorTextCodec::decode(*leftBytes);
        if (left) {
            auto right = EditorTextCodec::decode(*rightBytes);
            if (right) return text(std::move(left->text), std::move(right->text), left->format);
        }
    }
    if (isQuickLookName(leftItem.name) || isQuickLookName(rightItem.name)) return quickLook();
    return metadataOnly();
}

}  // namespace zorvik::commands
