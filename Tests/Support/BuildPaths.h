#pragma once

// Where a test program finds the build it belongs to and the checkout that build was made from.
// Both are found when the program runs, from its own place (the nearest folder above it that holds
// CMakeCache.txt), so that no compile holds the checkout's folder: a clone in another folder then
// gets its test objects from the compiler cache.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <system_error>

namespace zorvik::testsupport {

struct BuildFolders {
    std::filesystem::path build;
    std::filesystem::path source;
};

inline const BuildFolders& buildFolders() {
    static const BuildFolders folders = [] {
        std::error_code error;
        const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
        const std::string key = "CMAKE_HOME_DIRECTORY:INTERNAL=";
        for (auto folder = program.parent_path(); !error && !folder.empty(); folder = folder.parent_path()) {
            std::ifstream cache(folder / "CMakeCache.txt");
            for (std::string line; cache && std::getline(cache, line);) {
                if (line.rfind(key, 0) == 0) return BuildFolders{folder, line.substr(key.size())};
            }
            if (folder == folder.root_path()) break;
        }
        std::fprintf(stderr, "%s lies in no build folder (no CMakeCache.txt above it)\n", program.c_str());
        std::abort();
    }();
    return folders;
}

// `relative` below `base`, as a string that lives as long as the program.
inline const char* keptPath(const std::filesystem::path& base, const char* relative) {
    static std::mutex mutex;
    static std::map<std::string, std::string> kept;
    const std::string path = relative[0] == '\0' ? base.string() : (base / relative).string();
    const std::lock_guard lock(mutex);
    return kept.try_emplace(path, path).first->second.c_str();
}

inline const char* inBuild(const char* relative) { return keptPath(buildFolders().build, relative); }
inline const char* inSource(const char* relative) { return keptPath(buildFolders().source, relative); }

}  // namespace zorvik::testsupport

// The build's own folders.
#define ZORVIK_SCREENSHOT_DIR (::zorvik::testsupport::inBuild("screenshots"))
#define ZORVIK_STAGE_BIN (::zorvik::testsupport::inBuild("stage/bin"))
#define ZORVIK_STAGED_RESOURCES (::zorvik::testsupport::inBuild("stage/share/zorvik"))
#define ZORVIK_STAGED_GRAMMARS (::zorvik::testsupport::inBuild("stage/share/zorvik/grammars"))
#define ZVIK_PROGRAM (::zorvik::testsupport::inBuild("stage/bin/zvik"))
#define ZVIK_ASKPASS_PROGRAM (::zorvik::testsupport::inBuild("stage/libexec/zorvik/zvik-askpass"))
#define ZORVIK_SAMPLE_REVIEW_DIR (::zorvik::testsupport::inBuild("sample-tokens"))
// The checkout's.
#define ZORVIK_SOURCE_DIR (::zorvik::testsupport::inSource(""))
#define ZORVIK_SOURCE_RESOURCES (::zorvik::testsupport::inSource("Resources"))
#define ZORVIK_SAMPLES_DIR (::zorvik::testsupport::inSource("Tests/LumoraCore/Samples"))
#define ZORVIK_GRAMMAR_ASSEMBLER (::zorvik::testsupport::inSource("scripts/grammars/assemble.mjs"))
