// The editor's crash copies against the tools a user would reach for: writing the copy of a
// 20,000,000-byte text durably against cp + sync + mv of a file of that size, and reading 50
// copies of 1 MB back against cat of the same files.
// Usage: EditorRecoveryBench   (its files are made in a temporary folder and removed after)

#include "BenchSupport.h"

#include "Commands/Editor/EditorRecoveryStore.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace zorvik::commands;
using zorvik::filekitcore::Uuid;

namespace {

// Lines of text with a quote and a tab now and then, as source code has them.
std::string textOf(std::size_t size) {
    std::string text;
    text.reserve(size + 64);
    for (int i = 0; text.size() < size; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "\tZeile %09d: \"Wert\" = %d;\n", i, i % 97);
        text += line;
    }
    text.resize(size);
    return text;
}

// The fastest of three runs.
template <class F>
double best(F&& f) {
    double fastest = 1e9;
    for (int i = 0; i < 3; ++i) fastest = std::min(fastest, zorvik::bench::secondsOf(f));
    return fastest;
}
double bestCommand(const std::string& command) {
    double fastest = 1e9;
    for (int i = 0; i < 3; ++i) {
        const double seconds = zorvik::bench::secondsOfCommand(command);
        if (seconds < 0) return seconds;
        fastest = std::min(fastest, seconds);
    }
    return fastest;
}

}  // namespace

int main() {
    namespace fs = std::filesystem;
    char pattern[] = "/tmp/zorvik-recovery-bench-XXXXXX";
    if (!::mkdtemp(pattern)) return 1;
    const fs::path folder = pattern;
    bool ok = true;

    // One copy of a 20,000,000-byte text, durably.
    {
        const EditorRecoveryStore store(folder / "large");
        EditorRecoverySnapshot snapshot;
        snapshot.id = Uuid::random();
        snapshot.path = "/home/anna/grosse-datei.txt";
        snapshot.text = textOf(20'000'000);
        snapshot.written = std::chrono::system_clock::now();
        const fs::path plain = folder / "plain.txt";
        std::ofstream(plain, std::ios::binary) << snapshot.text;
        const double ours = best([&] { ok = store.write(snapshot).has_value() && ok; });
        const std::string f = plain.string(), t = (folder / ".t").string(), g = (folder / "g").string();
        zorvik::bench::reportRatio("write the copy of a 20 MB text", ours, "cp, sync, mv",
                                   bestCommand("sh -c \"cp '" + f + "' '" + t + "' && sync '" + t + "' && mv '" + t +
                                               "' '" + g + "'\""));
    }

    // 50 copies of 1 MB read back.
    {
        const EditorRecoveryStore store(folder / "many");
        EditorRecoverySnapshot snapshot;
        snapshot.path = "/home/anna/datei.txt";
        snapshot.text = textOf(1'000'000);
        for (int i = 0; i < 50; ++i) {
            snapshot.id = Uuid::random();
            snapshot.written = std::chrono::system_clock::now();
            ok = store.write(snapshot).has_value() && ok;
        }
        std::size_t found = 0;
        const double ours = best([&] { found = store.pending().value_or(std::vector<EditorRecoverySnapshot>{}).size(); });
        ok = ok && found == 50;
        zorvik::bench::reportRatio("pending() over 50 copies of 1 MB", ours, "cat to /dev/null",
                                   bestCommand("cat '" + store.folder().string() + "'/*.json"));
    }

    fs::remove_all(folder);
    if (!ok) std::fprintf(stderr, "a write or the listing failed\n");
    return ok ? 0 : 1;
}
