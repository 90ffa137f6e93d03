#include "PaneUI/QuickView/PreviewRepresentation.h"

#include "Commands/Localization.h"
#include "Commands/Pane/Rows/RowFormatter.h"
#include "PaneUI/PathBar/VolumeEntry.h"
#include "Preview/ContentTypes.h"
#include "Preview/PreviewPlanner.h"

#include <type_traits>
#include <variant>

namespace zorvik::paneui::PreviewRepresentation {

using filekitcore::TextEncodingVerdict;
using preview::ContentTypes;
using preview::PreviewPlan;
using preview::TextInterpretation;

namespace {

std::string reprLastComponent(const std::string& url) {
    const auto slash = url.rfind('/');
    return slash == std::string::npos ? url : url.substr(slash + 1);
}

std::optional<std::string> reprExtensionType(const std::string& url, const ContentTypes& types) {
    const std::optional<std::string> ext = extension(url);
    if (!ext) return std::nullopt;
    return types.typeOfExtension(*ext);
}

std::string reprWord(const char* german) { return commands::localized(commands::LocalizationValue(german)); }

}  // namespace

std::optional<std::string> url(const PreviewPlan& plan) {
    if (const auto* q = std::get_if<PreviewPlan::QuickLook>(&plan.value)) return q->url;
    if (const auto* t = std::get_if<PreviewPlan::Text>(&plan.value)) return t->url;
    if (const auto* h = std::get_if<PreviewPlan::Hex>(&plan.value)) return h->url;
    return std::nullopt;
}

std::optional<std::string> extension(const std::string& url) {
    const std::string name = reprLastComponent(url);
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return std::nullopt;
    return name.substr(dot + 1);
}

bool isPDF(const std::string& url, const ContentTypes& types) {
    const std::optional<std::string> type = reprExtensionType(url, types);
    return type && types.conforms(*type, ContentTypes::Named::pdf);
}

bool isTextual(const std::string& url, const ContentTypes& types) {
    const std::optional<std::string> type = reprExtensionType(url, types);
    return type && preview::PreviewPlanner::isTextual(*type, types);
}

bool isDelimited(const std::string& url, const ContentTypes& types) {
    const std::optional<std::string> type = reprExtensionType(url, types);
    return type && preview::PreviewPlanner::isDelimited(*type, types);
}

bool isTextualQuickLook(const PreviewPlan& plan, const ContentTypes& types) {
    const auto* quickLook = std::get_if<PreviewPlan::QuickLook>(&plan.value);
    return quickLook && isTextual(quickLook->url, types);
}

TextInterpretation interpretation(const PreviewPlan& plan, const ContentTypes& types) {
    if (const auto* text = std::get_if<PreviewPlan::Text>(&plan.value)) return TextInterpretation::verdict(text->verdict);
    if (isTextualQuickLook(plan, types)) return TextInterpretation::verdict(TextEncodingVerdict::utf8);
    return TextInterpretation::latin1();
}

Representation representation(const PreviewPlan& plan, std::optional<Representation> forced,
                              std::optional<DelimitedStart> tableStart, const ContentTypes& types) {
    if (const auto* quickLook = std::get_if<PreviewPlan::QuickLook>(&plan.value)) {
        if (!isTextual(quickLook->url, types)) return Representation::none;
        return forced.value_or(Representation::quickLook);
    }
    if (const auto* text = std::get_if<PreviewPlan::Text>(&plan.value)) {
        if (forced == Representation::hex) return Representation::hex;
        if (!tableStart || !isDelimited(text->url, types)) return Representation::text;
        if (forced == Representation::text || forced == Representation::table) return *forced;
        return *tableStart == DelimitedStart::table ? Representation::table : Representation::text;
    }
    if (std::holds_alternative<PreviewPlan::Hex>(plan.value)) {
        return forced == Representation::text ? Representation::text : Representation::hex;
    }
    return Representation::none;
}

PreviewPlan displayPlan(const PreviewPlan& plan, Representation as) {
    if (const auto* quickLook = std::get_if<PreviewPlan::QuickLook>(&plan.value)) {
        if (as == Representation::hex) return {PreviewPlan::Hex{quickLook->url}};
        if (as == Representation::text) return {PreviewPlan::Text{quickLook->url, TextEncodingVerdict::utf8}};
    }
    if (const auto* hex = std::get_if<PreviewPlan::Hex>(&plan.value); hex && as == Representation::text) {
        return {PreviewPlan::Text{hex->url, TextEncodingVerdict::utf8}};
    }
    if (const auto* text = std::get_if<PreviewPlan::Text>(&plan.value); text && as == Representation::hex) {
        return {PreviewPlan::Hex{text->url}};
    }
    return plan;
}

std::optional<std::string> volumeName(const filekitcore::FSPath& path, const std::vector<VolumeEntry>& volumes) {
    const VolumeEntry* best = nullptr;
    for (const VolumeEntry& entry : volumes) {
        if (!path.isDescendant(entry.path, true)) continue;
        if (!best || entry.path.components().size() > best->path.components().size()) best = &entry;
    }
    if (!best) return std::nullopt;
    return best->name;
}

PreviewHeadModel headModel(const HeadInputs& in, const ContentTypes& types, const commands::RowFormatter& formatter) {
    PreviewHeadModel model;
    const auto sizeOf = [&](std::optional<std::int64_t> fallback) {
        const std::optional<std::int64_t> bytes = in.entryByteCount ? in.entryByteCount : fallback;
        return bytes ? formatter.byteSize(*bytes) : std::string();
    };
    const bool displaysNone = std::holds_alternative<preview::NoPreviewReason>(in.displayed.value);
    std::visit(
        [&](const auto& shown) {
            using P = std::decay_t<decltype(shown)>;
            if constexpr (std::is_same_v<P, PreviewPlan::QuickLook>) {
                model.name = reprLastComponent(shown.url);
                const std::optional<std::string> type = reprExtensionType(shown.url, types);
                model.typeText = type ? types.description(*type).value_or(std::string()) : std::string();
            } else if constexpr (std::is_same_v<P, PreviewPlan::Text>) {
                model.name = reprLastComponent(shown.url);
                model.typeText = reprWord(in.tableShown ? "Tabelle" : "Text");
                model.sizeText = sizeOf(in.loadedTextBytes);
            } else if constexpr (std::is_same_v<P, PreviewPlan::Hex>) {
                model.name = reprLastComponent(shown.url);
                model.typeText = reprWord("Hex");
                model.sizeText = sizeOf(in.pagerBytes);
            } else if constexpr (std::is_same_v<P, preview::FolderInfo>) {
                model.name = shown.name;
                model.typeText = reprWord("Ordner");
            }
        },
        in.displayed.value);
    if (in.entryName) model.name = *in.entryName;
    if (in.linkTarget && !displaysNone) model.linkTarget = in.linkTarget->posix();
    model.representation = in.tableShown ? Representation::table
                                         : representation(in.displayed, std::nullopt, std::nullopt, types);
    model.isTextualQuickLook = isTextualQuickLook(in.plan, types);
    const auto* text = std::get_if<PreviewPlan::Text>(&in.plan.value);
    model.isDelimited = text && isDelimited(text->url, types) && !in.tableFailed;
    return model;
}

}  // namespace zorvik::paneui::PreviewRepresentation
