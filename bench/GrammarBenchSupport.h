#pragma once
// What the grammar benchmarks share: the build's staged grammars and the figure an outside
// program prints.

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace zorvik::bench {

// The seconds per round that a command prints on its last line, or a negative value.
inline double printedSeconds(const std::string& command) {
    FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe) return -1;
    char line[256] = {};
    std::string last;
    while (std::fgets(line, sizeof line, pipe)) last = line;
    if (::pclose(pipe) != 0 || last.empty()) return -1;
    return std::strtod(last.c_str(), nullptr);
}

// The grammars staged by the build that holds this program (<build>/bench/<program>).
inline std::filesystem::path stagedGrammars() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return self.parent_path().parent_path() / "stage/share/zorvik/grammars";
}

}  // namespace zorvik::bench
