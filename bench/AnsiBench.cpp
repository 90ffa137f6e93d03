// Reading about 10 MB of colourised terminal output into themed tokens, against aha turning the
// same text into HTML.
// Usage: AnsiBench [file]   (without a file, `ls --color=always -lR` over /usr is taken)

#include "BenchSupport.h"
#include "FolderBenchSupport.h"

#include "LumoraCore/TextMate/Theme/LumoraTheme.h"
#include "LumoraCore/ThemedTokens/AnsiText.h"

#include <sys/resource.h>

#include <fstream>
#include <sstream>

using namespace zorvik::lumoracore;

int main(int argc, char** argv) {
    std::string path = argc > 1 ? argv[1] : "/tmp/zorvik-ansibench.txt";
    if (argc <= 1 &&
        std::system(("env -u LS_COLORS ls --color=always -lR /usr 2>/dev/null | head -c 10000000 > " + path).c_str()) != 0) {
        std::puts("could not make the colourised listing");
        return 1;
    }
    // aha first, while this process is still small: the spawned child's peak counts from it.
    const zorvik::bench::ToolRun aha = zorvik::bench::runTool({"aha", "-f", path.c_str()});

    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string text = buffer.str();

    LumoraTheme theme;
    theme.name = "bench";
    theme.foreground = "#d4d4d4";
    theme.background = "#1e1e1e";
    const LumoraResolvedTheme resolved = normalizeTheme(theme);

    std::size_t tokens = 0;
    const double ours = zorvik::bench::secondsOf([&] {
        const ThemedTokenLines lines = tokenizeAnsiWithTheme(text, resolved, {});
        for (const auto& line : lines) tokens += line.size();
    });
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);

    std::printf("%zu bytes, %zu tokens\n", text.size(), tokens);
    zorvik::bench::reportRatio("ANSI text to themed tokens", ours, "aha", aha.milliseconds / 1000.0);
    std::printf("peak memory: ours %.1f MiB (whole process), aha %.1f MiB\n", usage.ru_maxrss / 1024.0,
                aha.peakKilobytes / 1024.0);
    if (argc <= 1) std::remove(path.c_str());
    return 0;
}
