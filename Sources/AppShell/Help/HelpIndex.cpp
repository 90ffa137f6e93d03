#include "AppShell/Help/HelpIndex.h"

#include "AppShell/Sheets/NameSheetModel.h"
#include "FileKitCore/Text/NamePattern.h"

#include <nlohmann/json.hpp>

#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <cctype>
#include <unordered_set>

namespace zorvik::appshell {

namespace {

using Json = nlohmann::json;

std::string lowered(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return result;
}

std::expected<HelpChapter, HelpIndexError> decodeChapter(const Json& object, std::size_t position) {
    const auto wrong = [position](std::string_view key) {
        return std::unexpected(HelpIndexError::malformed("Kapitel Nr. " + std::to_string(position + 1) + ": Schluessel " +
                                                         std::string(key) + " fehlt oder hat den falschen Typ"));
    };
    if (!object.is_object()) return std::unexpected(HelpIndexError::malformed(
        "Kapitel Nr. " + std::to_string(position + 1) + " ist kein Objekt"));
    HelpChapter chapter;
    const auto id = object.find("id");
    if (id == object.end() || !id->is_string()) return wrong("id");
    chapter.id = id->get<std::string>();
    const auto title = object.find("title");
    if (title == object.end() || !title->is_object()) return wrong("title");
    for (const auto& [language, text] : title->items()) {
        if (!text.is_string()) return wrong("title");
        chapter.title[language] = text.get<std::string>();
    }
    const auto file = object.find("file");
    if (file == object.end() || !file->is_string()) return wrong("file");
    chapter.file = file->get<std::string>();
    const auto anchors = object.find("anchors");
    if (anchors == object.end() || !anchors->is_array()) return wrong("anchors");
    for (const auto& anchor : *anchors) {
        if (!anchor.is_string()) return wrong("anchors");
        chapter.anchors.push_back(anchor.get<std::string>());
    }
    return chapter;
}

}  // namespace

std::string HelpIndexError::describe() const {
    if (kind == Kind::malformed) return reason;
    return "kein Kapitel " + std::string(chapterID(topic)) + " fuer HelpTopic." + std::string(rawValue(topic));
}

std::expected<HelpIndex, HelpIndexError> HelpIndex::load(std::string_view json) {
    const Json document = Json::parse(json.begin(), json.end(), nullptr, false);
    if (document.is_discarded()) return std::unexpected(HelpIndexError::malformed("kein gueltiges JSON"));
    if (!document.is_object()) return std::unexpected(HelpIndexError::malformed("der Index ist kein JSON-Objekt"));
    const auto list = document.find("chapters");
    if (list == document.end() || !list->is_array())
        return std::unexpected(HelpIndexError::malformed("Schluessel chapters fehlt oder ist keine Liste"));
    std::vector<HelpChapter> chapters;
    for (std::size_t i = 0; i < list->size(); ++i) {
        auto chapter = decodeChapter((*list)[i], i);
        if (!chapter) return std::unexpected(chapter.error());
        chapters.push_back(std::move(*chapter));
    }
    if (auto valid = validate(chapters); !valid) return std::unexpected(valid.error());
    return HelpIndex(std::move(chapters));
}

std::expected<void, HelpIndexError> HelpIndex::validate(const std::vector<HelpChapter>& chapters) {
    std::unordered_set<std::string> seen;
    for (const HelpChapter& chapter : chapters) {
        const std::string& id = chapter.id;
        if (id.empty()) return std::unexpected(HelpIndexError::malformed("ein Kapitel hat eine leere ID"));
        if (chapter.file.empty()) return std::unexpected(HelpIndexError::malformed("Kapitel " + id + " hat keine Datei"));
        const auto english = chapter.title.find("en");
        if (english == chapter.title.end() || english->second.empty())
            return std::unexpected(
                HelpIndexError::malformed("Kapitel " + id + " hat keinen englischen Titel (den Rueckfall)"));
        for (const auto& [language, text] : chapter.title) {
            if (NameSheetModel::trimmed(text).empty())
                return std::unexpected(HelpIndexError::malformed("Kapitel " + id + ": leerer Titel fuer " + language));
        }
        if (!seen.insert(lowered(id)).second)
            return std::unexpected(HelpIndexError::malformed("Kapitel-ID " + id + " kommt doppelt vor"));
    }
    for (const HelpTopic topic : allHelpTopics) {
        const auto found = std::find_if(chapters.begin(), chapters.end(),
                                        [&](const HelpChapter& c) { return c.id == chapterID(topic); });
        if (found == chapters.end()) return std::unexpected(HelpIndexError::missingChapter(topic));
        if (const auto wanted = anchor(topic);
            wanted && std::find(found->anchors.begin(), found->anchors.end(), *wanted) == found->anchors.end())
            return std::unexpected(HelpIndexError::malformed("Kapitel " + found->id + " fuehrt den Anker " +
                                                             std::string(*wanted) + " nicht, auf den HelpTopic." +
                                                             std::string(rawValue(topic)) + " zeigt"));
    }
    return {};
}

std::string HelpIndex::title(const HelpChapter& chapter, std::string_view language) {
    if (const auto own = chapter.title.find(std::string(language)); own != chapter.title.end()) return own->second;
    if (const auto english = chapter.title.find("en"); english != chapter.title.end()) return english->second;
    return chapter.id;
}

std::vector<HelpChapter> HelpIndex::chapters(std::string_view query, std::string_view language) const {
    const std::string needle = NameSheetModel::trimmed(query);
    if (needle.empty()) return chapters_;
    const std::string folded = filekitcore::NamePattern::fold(needle);
    std::vector<HelpChapter> result;
    for (const HelpChapter& chapter : chapters_) {
        if (filekitcore::NamePattern::fold(title(chapter, language)).find(folded) != std::string::npos)
            result.push_back(chapter);
    }
    return result;
}

const HelpChapter* HelpIndex::chapter(std::string_view id) const {
    const auto found = std::find_if(chapters_.begin(), chapters_.end(), [&](const HelpChapter& c) { return c.id == id; });
    return found == chapters_.end() ? nullptr : &*found;
}

namespace HelpBundle {

const std::vector<std::string>& languages() {
    static const std::vector<std::string> list{"de", "en"};
    return list;
}

std::optional<std::string> rootPath(const std::optional<std::string>& resources) {
    if (!resources) return std::nullopt;
    const QString folder = QString::fromStdString(*resources) + QStringLiteral("/help");
    if (!QFileInfo(folder).isDir()) return std::nullopt;
    return folder.toStdString();
}

QUrl url(const HelpChapter& chapter, std::string_view language, std::optional<std::string_view> anchor,
         const std::optional<std::string>& root) {
    const auto& offered = languages();
    if (!root || std::find(offered.begin(), offered.end(), language) == offered.end()) return {};
    const QString path = QString::fromStdString(*root + "/" + std::string(language) + "/" + chapter.file + ".html");
    if (!QFileInfo(path).isFile()) return {};
    QUrl page = QUrl::fromLocalFile(path);
    if (anchor && !anchor->empty()) page.setFragment(QString::fromUtf8(anchor->data(), static_cast<qsizetype>(anchor->size())));
    return page;
}

}  // namespace HelpBundle

std::string helpLanguage(const std::vector<std::string>& preferring, const std::vector<std::string>& available) {
    for (const std::string& entry : preferring) {
        // The first non-empty piece between dashes.
        std::string_view base = entry;
        while (base.starts_with('-')) base.remove_prefix(1);
        if (const auto dash = base.find('-'); dash != std::string_view::npos) base = base.substr(0, dash);
        if (base.empty()) continue;
        if (std::find(available.begin(), available.end(), base) != available.end()) return std::string(base);
    }
    return "en";
}

namespace {

// "de_AT.UTF-8@euro" → "de-AT"; empty for a locale without a language.
std::string languageTag(std::string_view locale) {
    locale = locale.substr(0, locale.find_first_of(".@"));
    if (locale == "C" || locale == "POSIX") return {};
    std::string tag(locale);
    std::replace(tag.begin(), tag.end(), '_', '-');
    return tag;
}

}  // namespace

std::vector<std::string> environmentLanguages(const platform::EnvLookup& env) {
    std::optional<std::string> locale;
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (auto value = env(name); value && !value->empty()) {
            locale = std::move(value);
            break;
        }
    }
    if (!locale) return {};
    const std::string own = languageTag(*locale);
    if (own.empty()) return {};
    std::vector<std::string> result;
    if (const auto list = env("LANGUAGE")) {
        std::string_view rest = *list;
        while (!rest.empty()) {
            const auto colon = rest.find(':');
            if (std::string tag = languageTag(rest.substr(0, colon)); !tag.empty()) result.push_back(std::move(tag));
            rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        }
    }
    result.push_back(own);
    return result;
}

std::string helpLanguage(const platform::EnvLookup& env) {
    const auto preferring = environmentLanguages(env);
    if (preferring.empty()) return "de";
    return helpLanguage(preferring, HelpBundle::languages());
}

}  // namespace zorvik::appshell
