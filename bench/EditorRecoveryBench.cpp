// The editor's crash copies against the tools a user would reach for: writing the copy of a
// 20,000,000-byte text durably against cp + sync + mv of a file of that size; listing 50 copies
// of 1 MB against cat of the same files, alone and with what a start reads up to the first
// restored text (the damaged listing and that copy's text); and an editor asked for 60 copies of
// a 20,000,000-byte text while its writes run: the memory it adds at its peak against the text's
// size, and the time until all is written against cp + sync per write it performed (a write
// asks the editor for its text once).
// Usage: EditorRecoveryBench   (its files are made in a temporary folder and removed after)

#include "BenchSupport.h"

#include "Commands/Editor/EditorRecoveryStore.h"
#include "Commands/Editor/EditorStore.h"
#include "Commands/Editor/SaveLeftovers.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileKitCore/Concurrency/WorkerPool.h"
#include "LocalFS/LocalFS.h"
#include "VolumeTopology/VolumeTopologyCache.h"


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

// A line of /proc/self/status in bytes ("VmRSS", "VmHWM").
long long statusBytes(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(key, 0) == 0) return std::atoll(line.c_str() + std::string(key).size() + 1) * 1024;
    }
    return -1;
}

// 60 requests for a copy of a 20 MB document, one after each pause in typing, while the copies
// are written. Returns false when something failed.
bool snapshotBurst(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    using namespace zorvik;
    constexpr std::size_t size = 20'000'000;
    const fs::path file = folder / "gross.txt";
    std::string text = textOf(size);
    std::ofstream(file, std::ios::binary) << text;

    filekitcore::ManualMainQueue queue;
    filekitcore::WorkerPool workers("bench-editor", 4);
    auto local = std::make_shared<localfs::LocalFS>(std::make_shared<volumetopology::VolumeTopologyCache>());
    auto editor = EditorStore::make(std::make_shared<SaveLeftovers>(), queue, workers);
    const EditorRecoveryStore store(folder / "burst");
    editor->recovery = store;
    const auto path = filekitcore::FSPath::local(file.string());
    auto loaded = EditorSaver(local).load(path);
    if (!loaded) return false;
    std::optional<bool> opened;
    editor->openPrefilled(text, path, local, loaded->identity, {}, std::nullopt, [&](bool ok) { opened = ok; });
    while (!opened) queue.waitForWork(std::chrono::milliseconds(50)), queue.drain();
    if (!*opened) return false;
    // The store asks for the text once per copy it writes.
    std::size_t asked = 0;
    editor->liveText = [&] {
        ++asked;
        return text;
    };
    bool settled = false;
    editor->awaitRecoverySettled([&] { settled = true; });
    while (!settled) queue.waitForWork(std::chrono::milliseconds(50)), queue.drain();

    const std::size_t before = asked;
    { std::ofstream("/proc/self/clear_refs") << "5"; }
    const long long baseline = statusBytes("VmRSS:");
    const double seconds = bench::secondsOf([&] {
        for (int i = 0; i < 60; ++i) {
            text[static_cast<std::size_t>(i) * 1000] = 'x';  // a keystroke
            editor->writeRecoverySnapshot();
            queue.drain();
        }
        settled = false;
        editor->awaitRecoverySettled([&] { settled = true; });
        while (!settled) {
            queue.waitForWork(std::chrono::milliseconds(5));
            queue.drain();
        }
    });
    const long long added = statusBytes("VmHWM:") - baseline;
    const std::size_t writes = asked - before;
    std::printf("%-40s %8.1f MB   %.2fx the text (at most 3x)\n", "60 copy requests, memory added at peak",
                static_cast<double>(added) / 1e6, static_cast<double>(added) / static_cast<double>(size));
    const fs::path t = folder / ".t";
    const double cp = bestCommand("sh -c \"cp '" + file.string() + "' '" + t.string() + "' && sync '" + t.string() + "'\"");
    char what[64];
    std::snprintf(what, sizeof what, "60 copy requests, %zu writes", writes);
    bench::reportRatio(what, seconds, "cp, sync per write", cp * static_cast<double>(std::max<std::size_t>(writes, 1)));
    editor.reset();
    queue.drain();
    return writes >= 1;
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
        const double ours = best([&] { found = store.pending().value_or(std::vector<PendingRecovery>{}).size(); });
        ok = ok && found == 50;
        const double cat = bestCommand("cat '" + store.folder().string() + "'/*.json");
        zorvik::bench::reportRatio("pending() over 50 copies of 1 MB", ours, "cat to /dev/null", cat);
        // What a start with these copies reads before the first restored text is in hand: the
        // listing, the damaged listing after the questions, and the text of the copy restored.
        std::size_t loaded = 0;
        const double pass = best([&] {
            auto listed = store.pending();
            const bool none = store.damaged().value_or(std::vector<DamagedRecovery>{1}).empty();
            loaded = listed && !listed->empty() && none ? store.load(listed->front()).value_or(EditorRecoverySnapshot{}).text.size() : 0;
        });
        ok = ok && loaded == 1'000'000;
        zorvik::bench::reportRatio("pending(), damaged(), load() of one", pass, "cat to /dev/null", cat);
    }

    ok = snapshotBurst(folder) && ok;

    fs::remove_all(folder);
    if (!ok) std::fprintf(stderr, "a write or the listing failed\n");
    return ok ? 0 : 1;
}
