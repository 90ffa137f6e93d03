#include "Commands/PreviewContentTypes.h"

#include <array>
#include <string_view>
#include <utility>

namespace zorvik::commands {

namespace {

using Base = ContentTypeService::Base;
using Named = preview::ContentTypes::Named;

// Predefined types and families are tokens that no MIME type spells: a "@" and a name.
constexpr std::string_view namedPrefix = "@named:";
constexpr std::string_view openXML = "@openxml";
constexpr std::string_view openXMLPrefix = "application/vnd.openxmlformats-officedocument.";

struct NamedBase {
    Named named;
    Base base;
};
constexpr std::array<NamedBase, 19> namedBases{{
    {Named::plainText, Base::plainText},
    {Named::json, Base::json},
    {Named::xml, Base::xml},
    {Named::yaml, Base::yaml},
    {Named::shellScript, Base::shellScript},
    {Named::log, Base::log},
    {Named::commaSeparatedText, Base::commaSeparatedText},
    {Named::tabSeparatedText, Base::tabSeparatedText},
    {Named::image, Base::image},
    {Named::pdf, Base::pdf},
    {Named::movie, Base::movie},
    {Named::audio, Base::audio},
    {Named::rtf, Base::rtf},
    {Named::html, Base::html},
    {Named::presentation, Base::presentation},
    {Named::spreadsheet, Base::spreadsheet},
    {Named::epub, Base::epub},
    {Named::text, Base::text},
    {Named::data, Base::data},
}};

// Type identifiers of other systems and the MIME types that stand for them here.
constexpr std::array<std::pair<std::string_view, std::string_view>, 10> identifierTypes{{
    {"net.daringfireball.markdown", "text/markdown"},
    {"com.microsoft.word.doc", "application/msword"},
    {"com.microsoft.excel.xls", "application/vnd.ms-excel"},
    {"com.microsoft.powerpoint.ppt", "application/vnd.ms-powerpoint"},
    {"com.apple.iwork.pages.pages", "application/vnd.apple.pages"},
    {"com.apple.iwork.pages.sffpages", "application/x-iwork-pages-sffpages"},
    {"com.apple.iwork.numbers.numbers", "application/vnd.apple.numbers"},
    {"com.apple.iwork.numbers.sffnumbers", "application/x-iwork-numbers-sffnumbers"},
    {"com.apple.iwork.keynote.key", "application/vnd.apple.keynote"},
    {"com.apple.iwork.keynote.sffkey", "application/x-iwork-keynote-sffkey"},
}};

}  // namespace

PreviewContentTypes::PreviewContentTypes(std::shared_ptr<const ContentTypeService> service)
    : service_(std::move(service)) {}

const PreviewContentTypes& PreviewContentTypes::system() {
    static const PreviewContentTypes types;
    return types;
}

std::optional<std::string> PreviewContentTypes::typeOfExtension(std::string_view extension) const {
    return service_->typeForExtension(extension, Base::data);
}

std::optional<std::string> PreviewContentTypes::named(Named named) const {
    if (named == Named::propertyList) return std::nullopt;  // the database has no property list glob
    return std::string(namedPrefix) + std::to_string(static_cast<int>(named));
}

std::optional<std::string> PreviewContentTypes::type(std::string_view identifier) const {
    if (identifier == "org.openxmlformats.openxml") {
        if (!service_->type(std::string(openXMLPrefix) + "wordprocessingml.document")) return std::nullopt;
        return std::string(openXML);
    }
    for (const auto& [id, mime] : identifierTypes)
        if (id == identifier) return service_->type(mime);
    return service_->type(identifier);
}

bool PreviewContentTypes::conforms(const std::string& type, const std::string& to) const {
    if (to == openXML) return type.starts_with(openXMLPrefix);
    if (to.starts_with(namedPrefix)) {
        const int index = std::stoi(to.substr(namedPrefix.size()));
        const auto named = static_cast<Named>(index);
        if (named == Named::sourceCode)
            return service_->conforms(type, Base::sourceCode) || service_->conforms(type, Base::script);
        for (const auto& entry : namedBases)
            if (entry.named == named) return service_->conforms(type, entry.base);
        return false;
    }
    return service_->conforms(type, to);
}

std::optional<std::string> PreviewContentTypes::description(const std::string& type) const {
    // A type made up for an unknown extension describes nothing ("unknown" is no description).
    if (service_->isDynamic(type)) return std::nullopt;
    return service_->localizedDescription(type);
}

}  // namespace zorvik::commands
