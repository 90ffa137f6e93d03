#pragma once
// The help's index: the chapters of help/index.json, accepted only when the whole file is sound,
// their display titles, the sidebar's filter, and where each chapter's page lies in the help
// folder of the resources.

#include "AppShell/Help/HelpTopic.h"
#include "Platform/Environment.h"

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QUrl;

namespace zorvik::appshell {

struct HelpChapter {
    std::string id;
    std::map<std::string, std::string> title;  // language code → title
    std::string file;                          // base name of the page, without ".html"
    std::vector<std::string> anchors;
    bool operator==(const HelpChapter&) const = default;
};

struct HelpIndexError {
    enum class Kind { malformed, missingChapter };
    Kind kind = Kind::malformed;
    std::string reason;                    // for `malformed`
    HelpTopic topic = HelpTopic::start;    // for `missingChapter`

    static HelpIndexError malformed(std::string reason) { return {Kind::malformed, std::move(reason), HelpTopic::start}; }
    static HelpIndexError missingChapter(HelpTopic topic) { return {Kind::missingChapter, {}, topic}; }
    bool operator==(const HelpIndexError&) const = default;
    // The reason, or which topic lacks its chapter.
    std::string describe() const;
};

class HelpIndex {
public:
    // Decodes and validates an index file; nothing partial is kept when a rule fails.
    static std::expected<HelpIndex, HelpIndexError> load(std::string_view json);

    const std::vector<HelpChapter>& chapters() const { return chapters_; }
    // The title in the language, else the English one, else the id.
    static std::string title(const HelpChapter& chapter, std::string_view language);
    // The chapters whose title in the language contains the query, ignoring case and diacritics;
    // all of them for a blank query.
    std::vector<HelpChapter> chapters(std::string_view query, std::string_view language) const;
    const HelpChapter* chapter(std::string_view id) const;
    const HelpChapter* chapter(HelpTopic topic) const { return chapter(chapterID(topic)); }

    // Checks a chapter list as `load` does.
    static std::expected<void, HelpIndexError> validate(const std::vector<HelpChapter>& chapters);

private:
    explicit HelpIndex(std::vector<HelpChapter> chapters) : chapters_(std::move(chapters)) {}
    std::vector<HelpChapter> chapters_;
};

// The help folder of the resources and the pages in it.
namespace HelpBundle {

inline constexpr std::string_view indexPath = "help/index.json";
// The help languages; English is the fallback.
const std::vector<std::string>& languages();
// The folder `help` inside the resource folder, if it is one.
std::optional<std::string> rootPath(const std::optional<std::string>& resources);
// The file URL of a chapter's page in a language, with the anchor as fragment; an empty URL for a
// language that is not offered or a page that does not exist.
QUrl url(const HelpChapter& chapter, std::string_view language, std::optional<std::string_view> anchor,
         const std::optional<std::string>& root);

}  // namespace HelpBundle

// The code before the first "-" of each preferred language that `available` offers, the first
// that matches; "en" when none does.
std::string helpLanguage(const std::vector<std::string>& preferring, const std::vector<std::string>& available);

// The user's languages as the C library reads them for messages, as language tags ("de-AT"):
// the entries of LANGUAGE, then the locale of the first of LC_ALL, LC_MESSAGES and LANG that is
// set. None when that locale is unset, "C" or "POSIX"; LANGUAGE counts only beside a real locale.
std::vector<std::string> environmentLanguages(const platform::EnvLookup& env);

// The help language for the user's environment: the application's own language, German, when
// the environment names no language, else `helpLanguage` over the environment's languages.
std::string helpLanguage(const platform::EnvLookup& env);

}  // namespace zorvik::appshell
