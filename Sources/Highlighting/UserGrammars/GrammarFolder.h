#pragma once
// Where the user's own grammars live: the folder "Grammatiken" in the application's data folder.

#include <filesystem>
#include <string>

namespace zorvik::highlighting {

struct GrammarFolder {
    static constexpr const char* folderName = "Grammatiken";

    // The folder inside the application's folder of the data folder `base`; neither created nor
    // checked.
    static std::filesystem::path url(const std::filesystem::path& base);
    // The folder as shown to the user, the home folder written "~"
    // (~/.local/share/Zorvik/Grammatiken); computed once per process.
    static const std::string& displayPath();
    // The display form of a folder for this home folder.
    static std::string displayPath(const std::filesystem::path& folder, const std::string& home);
};

}  // namespace zorvik::highlighting
