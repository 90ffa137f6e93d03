// The line tokenizer with the shipped grammars against other highlighters a user would reach for:
// the system's C++ standard library headers (bits/*.h and *.tcc) with source.cpp and the system
// Python's standard-library modules with source.python, tokenized line after line without a
// time limit, carrying the state. The peers colour the same text to ANSI escapes: pygmentize
// (-f terminal256), highlight (-O ansi) and batcat (--color=always, reported only). Grammar
// loading is timed apart. Prints lines per second, each time ratio (below 1.0: ours is faster)
// and the peak resident memory of each side.
// Usage: TokenizeBench [checksum | dump] [lines N]
//   checksum  no peers and no timing: a hash over every token's offsets and scope names per
//             input, to show that a change to the engine leaves the tokens as they were
//   dump      as checksum, and every line's tokens printed (to find where two builds differ)
//   lines N   only the first N lines of each input (for runs under callgrind)

#include "BenchSupport.h"

#include "LumoraCore/TextMate/Model/RawGrammar.h"
#include "LumoraCore/TextMate/Theme/LumoraTheme.h"
#include "LumoraCore/TextMate/Theme/Theme.h"
#include "LumoraCore/TextMate/Tokenizer/Grammar.h"
#include "LumoraCore/TextMate/Tokenizer/LineTokens.h"
#include "LumoraCore/TextMate/Tokenizer/TextMateRegistry.h"

#include <nlohmann/json.hpp>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

using namespace zorvik::lumoracore;
namespace fs = std::filesystem;

namespace {

std::string fileText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

fs::path newestWith(const fs::path& parent, const std::string& prefix, const std::string& child) {
    fs::path best;
    std::error_code error;
    for (const auto& item : fs::directory_iterator(parent, error)) {
        const std::string name = item.path().filename().string();
        if (name.starts_with(prefix) && fs::exists(item.path() / child) && item.path() > best) best = item.path();
    }
    return best;
}

// The files' texts one after the other, each ending with a line break.
std::string joined(const fs::path& folder, const std::vector<std::string>& extensions) {
    std::vector<fs::path> files;
    for (const auto& item : fs::directory_iterator(folder))
        if (item.is_regular_file() &&
            std::ranges::find(extensions, item.path().extension().string()) != extensions.end())
            files.push_back(item.path());
    std::sort(files.begin(), files.end());
    std::string text;
    for (const fs::path& file : files) {
        text += fileText(file);
        if (!text.empty() && text.back() != '\n') text.push_back('\n');
    }
    return text;
}

struct Measured {
    double seconds = -1;
    long peakKiB = 0;
};

// Runs the program with the arguments, its output discarded; its wall time and peak RSS.
Measured runPeer(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    Measured measured;
    pid_t child = 0;
    int status = 0;
    rusage usage{};
    const double seconds = zorvik::bench::secondsOf([&] {
        if (posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
            child = 0;
            return;
        }
        wait4(child, &status, 0, &usage);
    });
    posix_spawn_file_actions_destroy(&actions);
    if (child == 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return measured;
    measured.seconds = seconds;
    measured.peakKiB = usage.ru_maxrss;
    return measured;
}

long ownPeakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

std::shared_ptr<TextMateRegistry> loadGrammars(const fs::path& folder) {
    LumoraResolvedTheme theme;
    theme.settings = {LumoraThemeRule{std::nullopt, std::nullopt,
                                      LumoraThemeTokenSettings{std::nullopt, "#000000", "#FFFFFF"}},
                      LumoraThemeRule{std::nullopt, LumoraThemeScope("comment"),
                                      LumoraThemeTokenSettings{std::nullopt, "#808080", std::nullopt}},
                      LumoraThemeRule{std::nullopt, LumoraThemeScope("string"),
                                      LumoraThemeTokenSettings{std::nullopt, "#008000", std::nullopt}},
                      LumoraThemeRule{std::nullopt, LumoraThemeScope("keyword, storage"),
                                      LumoraThemeTokenSettings{std::nullopt, "#0000FF", std::nullopt}}};
    auto registry = TextMateRegistry::make(*theme.compile(std::nullopt), std::make_shared<NativeTextMateOnigLibrary>());
    const nlohmann::json manifest = nlohmann::json::parse(fileText(folder / "manifest.json"), nullptr, false);
    std::vector<RawGrammar> grammars;
    std::map<std::string, std::vector<std::string>> injections;
    if (!manifest.is_discarded() && manifest.contains("grammars")) {
        for (const nlohmann::json& entry : manifest["grammars"]) {
            auto grammar = RawGrammar::decodePreservingKeyOrder(fileText(folder / entry["file"].get<std::string>()));
            if (!grammar) continue;
            for (const nlohmann::json& target : entry["injectTo"])
                injections[target.get<std::string>()].push_back(grammar->scopeName);
            grammars.push_back(std::move(*grammar));
        }
    }
    registry->addGrammars(grammars, std::move(injections));
    return registry;
}

struct Run {
    std::size_t lines = 0;
    double seconds = 0;
    bool failed = false;
};

Run tokenize(Grammar& grammar, const std::string& text) {
    Run run;
    run.seconds = zorvik::bench::secondsOf([&] {
        StateStackPtr state;
        std::size_t from = 0;
        while (from < text.size()) {
            std::size_t end = text.find('\n', from);
            if (end == std::string::npos) end = text.size();
            auto result = grammar.tokenizeLine2(std::string_view(text).substr(from, end - from), state, 0);
            if (!result) {
                run.failed = true;
                return;
            }
            state = std::move(result->ruleStack);
            ++run.lines;
            from = end + 1;
        }
    });
    return run;
}

// FNV-1a over each line's tokens: offsets and scope names, in order.
struct Checksum {
    std::uint64_t value = 1469598103934665603ull;
    void add(const void* data, std::size_t size) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i) value = (value ^ bytes[i]) * 1099511628211ull;
    }
};

bool checksum(Grammar& grammar, const std::string& text, Checksum& sum, std::size_t& lines, bool dump) {
    StateStackPtr state;
    std::size_t from = 0;
    while (from < text.size()) {
        std::size_t end = text.find('\n', from);
        if (end == std::string::npos) end = text.size();
        auto result = grammar.tokenizeLine(std::string_view(text).substr(from, end - from), state, 0);
        if (!result) return false;
        for (const TextMateToken& token : result->tokens) {
            sum.add(&token.startIndex, sizeof token.startIndex);
            sum.add(&token.endIndex, sizeof token.endIndex);
            for (const std::string& scope : token.scopes) sum.add(scope.c_str(), scope.size() + 1);
        }
        sum.add("\n", 1);
        if (dump) {
            std::printf("%zu:", lines + 1);
            for (const TextMateToken& token : result->tokens) {
                std::printf(" %lld-%lld", static_cast<long long>(token.startIndex), static_cast<long long>(token.endIndex));
                for (const std::string& scope : token.scopes) std::printf(" %s", scope.c_str());
                std::printf(" |");
            }
            std::printf("\n");
        }
        state = std::move(result->ruleStack);
        ++lines;
        from = end + 1;
    }
    return true;
}

// The first `lines` lines of the text (all when 0).
std::string firstLines(const std::string& text, std::size_t lines) {
    if (lines == 0) return text;
    std::size_t at = 0;
    for (std::size_t i = 0; i < lines && at < text.size(); ++i) {
        at = text.find('\n', at);
        if (at == std::string::npos) return text;
        ++at;
    }
    return text.substr(0, at);
}

void report(const char* label, Grammar& grammar, const std::string& text,
            const std::vector<std::pair<const char*, Measured>>& peers) {
    const Run ours = tokenize(grammar, text);
    const long ourPeak = ownPeakKiB();
    if (ours.failed) {
        std::printf("%s: a line failed to tokenize\n", label);
        return;
    }
    std::printf("%s: %zu lines, %.0f lines/s (%.3f s), peak RSS %ld KiB\n", label, ours.lines,
                ours.lines / ours.seconds, ours.seconds, ourPeak);
    for (const auto& [name, peer] : peers) {
        if (peer.seconds < 0) {
            std::printf("  %-10s unavailable (scripts/bootstrap bench installs it)\n", name);
            continue;
        }
        std::printf("  %-10s %.3f s, %.0f lines/s, peak RSS %ld KiB: time ratio %.2f, memory ratio %.2f\n", name,
                    peer.seconds, ours.lines / peer.seconds, peer.peakKiB, ours.seconds / peer.seconds,
                    static_cast<double>(ourPeak) / static_cast<double>(std::max(peer.peakKiB, 1L)));
    }
}

}  // namespace

int main(int argc, char** argv) {
    bool checksumOnly = false;
    bool dump = false;
    std::size_t lineLimit = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "checksum") {
            checksumOnly = true;
        } else if (argument == "dump") {
            checksumOnly = dump = true;
        } else if (argument == "lines" && i + 1 < argc) {
            lineLimit = std::strtoul(argv[++i], nullptr, 10);
        } else {
            std::fprintf(stderr, "usage: TokenizeBench [checksum | dump] [lines N]\n");
            return 2;
        }
    }
    // The peers run first, while this process is still small: a child's peak resident size
    // starts from its parent's at the spawn.
    // A folder of this run's own: a run beside it must not take its files away.
    const fs::path scratch = fs::temp_directory_path() / ("zorvik-tokenize-bench-" + std::to_string(getpid()));
    if (!checksumOnly) fs::create_directories(scratch);
    struct Input {
        const char* label;
        const char* scope;
        std::string text;
        fs::path file;
        std::vector<std::pair<const char*, Measured>> peers;
    };
    std::vector<Input> inputs;
    const fs::path include = newestWith("/usr/include/c++", "", "bits");
    const fs::path library = newestWith("/usr/lib", "python3", "os.py");
    if (!include.empty())
        inputs.push_back({"C++ standard library headers", "source.cpp", joined(include / "bits", {".h", ".tcc"}),
                          scratch / "libstdc++-bits.h", {}});
    else
        std::printf("no C++ standard library headers below /usr/include/c++\n");
    if (!library.empty())
        inputs.push_back({"Python standard library", "source.python", joined(library, {".py"}),
                          scratch / "python-stdlib.py", {}});
    else
        std::printf("no Python standard library below /usr/lib\n");
    for (Input& input : inputs) input.text = firstLines(input.text, lineLimit);
    for (Input& input : inputs) {
        if (checksumOnly) break;
        std::ofstream(input.file, std::ios::binary) << input.text;
        const std::string language = std::string(input.scope) == "source.cpp" ? "cpp" : "python";
        input.peers = {
            {"pygmentize", runPeer({"pygmentize", "-f", "terminal256", "-l", language, input.file.string()})},
            {"highlight", runPeer({"highlight", "-O", "ansi", "--syntax=" + language, input.file.string()})},
            {"batcat", runPeer({"batcat", "--color=always", "--paging=never", "--style=plain",
                                "--language=" + language, input.file.string()})},
        };
    }
    if (!checksumOnly) fs::remove_all(scratch);

    const fs::path grammars = fs::path(ZORVIK_GRAMMARS_DIR);
    std::shared_ptr<TextMateRegistry> registry;
    const double loading = zorvik::bench::secondsOf([&] { registry = loadGrammars(grammars); });
    std::printf("grammar loading (the manifest's grammars decoded and registered): %.3f s, peak RSS %ld KiB\n",
                loading, ownPeakKiB());
    for (Input& input : inputs) {
        std::shared_ptr<Grammar> grammar = registry->grammarForScopeName(input.scope);
        if (!grammar) {
            std::printf("no shipped grammar %s in %s: build the zorvik_grammars target first\n", input.scope,
                        grammars.c_str());
            return 1;
        }
        if (checksumOnly) {
            Checksum sum;
            std::size_t lines = 0;
            if (!checksum(*grammar, input.text, sum, lines, dump)) {
                std::printf("%s: a line failed to tokenize\n", input.label);
                return 1;
            }
            std::printf("%s: %zu lines, token checksum %016llx\n", input.label, lines,
                        static_cast<unsigned long long>(sum.value));
            continue;
        }
        report(input.label, *grammar, input.text, input.peers);
    }
    return 0;
}
