#include "Highlighting/Catalog/ExtensionPackage.h"

#include "Highlighting/Catalog/JSONMembers.h"

#include <nlohmann/json.hpp>

namespace zorvik::highlighting {

using nlohmann::json;

namespace {

std::optional<std::vector<std::string>> texts(const json& object, const char* key, bool& ok) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::nullopt;
    if (!it->is_array()) {
        ok = false;
        return std::nullopt;
    }
    std::vector<std::string> out;
    for (const json& item : *it) {
        if (!item.is_string()) {
            ok = false;
            return std::nullopt;
        }
        out.push_back(item.get<std::string>());
    }
    return out;
}

template <class T, class Decode>
std::vector<T> list(const json& contributes, const char* key, Decode decode) {
    const auto it = contributes.find(key);
    if (it == contributes.end() || !it->is_array()) return {};
    std::vector<T> out;
    for (const json& item : *it) {
        if (!item.is_object()) return {};
        bool ok = true;
        T value = decode(item, ok);
        if (!ok) return {};
        out.push_back(std::move(value));
    }
    return out;
}

}  // namespace

std::optional<ExtensionPackage> ExtensionPackage::decode(std::string_view text_) {
    const json document = json::parse(text_.begin(), text_.end(), nullptr, false);
    if (document.is_discarded() || !document.is_object()) return std::nullopt;
    ExtensionPackage package;
    const auto contributes = document.find("contributes");
    if (contributes == document.end() || !contributes->is_object()) return package;
    package.languages = list<Language>(*contributes, "languages", [](const json& item, bool& ok) {
        Language language;
        language.id = optionalText(item, "id", ok);
        language.extensions = texts(item, "extensions", ok);
        language.filenames = texts(item, "filenames", ok);
        language.firstLine = optionalText(item, "firstLine", ok);
        return language;
    });
    package.grammars = list<Grammar>(*contributes, "grammars", [](const json& item, bool& ok) {
        Grammar grammar;
        grammar.language = optionalText(item, "language", ok);
        grammar.scopeName = optionalText(item, "scopeName", ok);
        grammar.path = optionalText(item, "path", ok);
        return grammar;
    });
    return package;
}

std::vector<std::pair<std::string, ExtensionPackage::Mapping>> ExtensionPackage::mappings(std::string_view folder) const {
    std::vector<std::pair<std::string, Mapping>> out;
    for (const Grammar& grammar : grammars) {
        if (!grammar.scopeName || !grammar.path) continue;
        std::optional<std::string> path = relativePath(*grammar.path, folder);
        if (!path) continue;
        Mapping mapping;
        mapping.scopeName = *grammar.scopeName;
        for (const Language& language : languages) {
            if (!grammar.language || !language.id || *language.id != *grammar.language) continue;
            if (language.extensions)
                mapping.extensions.insert(mapping.extensions.end(), language.extensions->begin(), language.extensions->end());
            if (language.filenames)
                mapping.fileNames.insert(mapping.fileNames.end(), language.filenames->begin(), language.filenames->end());
            if (!mapping.firstLine && language.firstLine) mapping.firstLine = language.firstLine;
        }
        out.emplace_back(std::move(*path), std::move(mapping));
    }
    return out;
}

std::optional<std::string> ExtensionPackage::relativePath(std::string_view path, std::string_view folder) {
    if (path.starts_with('/') || path.starts_with('~')) return std::nullopt;
    std::string result(folder);
    bool any = false;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t slash = path.find('/', start);
        const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
        const std::string_view piece = path.substr(start, end - start);
        if (piece == "..") return std::nullopt;
        if (!piece.empty() && piece != ".") {
            result.push_back('/');
            result.append(piece);
            any = true;
        }
        start = end + 1;
    }
    if (!any) return std::nullopt;
    return result;
}

}  // namespace zorvik::highlighting
