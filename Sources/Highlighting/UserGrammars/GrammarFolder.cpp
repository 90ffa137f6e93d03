#include "Highlighting/UserGrammars/GrammarFolder.h"

#include "FileKitCore/AppSupportFolder.h"

namespace zorvik::highlighting {

using filekitcore::AppSupportFolder;

std::filesystem::path GrammarFolder::url(const std::filesystem::path& base) {
    return AppSupportFolder::url(base) / folderName;
}

std::string GrammarFolder::displayPath(const std::filesystem::path& folder, const std::string& home) {
    std::string text = folder.string();
    std::string prefix = home;
    while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
    if (!prefix.empty() && prefix != "/" && text.starts_with(prefix + "/")) return "~" + text.substr(prefix.size());
    return text;
}

const std::string& GrammarFolder::displayPath() {
    static const std::string shown = [] {
        const AppSupportFolder::Environment environment = AppSupportFolder::Environment::current();
        const std::string home = environment.home.value_or("");
        if (const auto base = AppSupportFolder::baseFolder(environment)) return displayPath(url(*base), home);
        return "~/.local/share/" + std::string(AppSupportFolder::name()) + "/" + folderName;
    }();
    return shown;
}

}  // namespace zorvik::highlighting
