// One key chord through the workspace store: the cursor moves one row in a pane of 100,000
// entries and in a pane of 1,000 entries (the real local backend), and the time per chord is
// compared. A chord builds the command context, asks the file system for its capabilities on a
// worker, runs the refusal chain and the command; its cost should not grow with the folder.
//
//   DispatchBench [FOLDER]
//
// FOLDER is the large folder; without it a folder of 100,000 empty files is made under /tmp. The
// 1,000-entry folder is always made under /tmp; whatever was made is removed afterwards. Each
// folder is measured three times, in turns, and the best time counts.
// Aim: the large pane within 2x of the small one and under 1 ms per chord.

#include "Commands/CommandRegistry.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileKitCore/Concurrency/WorkerPool.h"
#include "FolderBenchSupport.h"
#include "LocalFS/LocalFS.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

using namespace zorvik;
using zorvik::bench::Clock;

namespace {

constexpr int kChords = 400;

bool makeFolder(const std::string& path, int count) {
    std::filesystem::create_directories(path);
    for (int i = 0; i < count; ++i) {
        const std::string name = path + "/f" + std::to_string(i);
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (fd < 0) return false;
        ::close(fd);
    }
    return true;
}

struct Result {
    double microsecondsPerChord = -1;
    std::size_t entries = 0;
};

Result measure(const std::string& folder, filekitcore::WorkerPool& workers) {
    using namespace zorvik::commands;
    filekitcore::ManualMainQueue queue;
    auto set = std::vector<Command>{
        Command{CommandID::cursorDown, LocalizedStringResource::commands("Abwärts"), std::nullopt, std::nullopt,
                [](const CommandContext&) { return true; },
                [](const CommandContext&, WorkspaceStore& s, CommandCompletion done) {
                    s.source().moveCursor(1);
                    done({});
                }},
        Command{CommandID::cursorUp, LocalizedStringResource::commands("Aufwärts"), std::nullopt, std::nullopt,
                [](const CommandContext&) { return true; },
                [](const CommandContext&, WorkspaceStore& s, CommandCompletion done) {
                    s.source().moveCursor(-1);
                    done({});
                }}};
    WorkspaceStore::Config config;
    config.services.fileSystem = std::make_shared<localfs::LocalFS>(nullptr);
    config.leftStart = filekitcore::FSPath::local(folder);
    config.rightStart = filekitcore::FSPath::local("/");
    config.keymap.bindings[*KeyChord::parse("down")] = CommandID::cursorDown;
    config.keymap.bindings[*KeyChord::parse("up")] = CommandID::cursorUp;
    config.registry = std::make_shared<const CommandRegistry>(CommandRegistry::merged({&set}, {}));
    config.mainQueue = &queue;
    config.workers = &workers;
    config.pane.workers = &workers;
    auto store = WorkspaceStore::make(std::move(config));
    auto pumpUntil = [&](const std::function<bool()>& done) {
        while (!done()) {
            queue.waitForWork(std::chrono::milliseconds(100));
            while (queue.runOne()) {
            }
        }
    };
    pumpUntil([&] {
        return !store->left().pane().listing.isLoading() && !store->right().pane().listing.isLoading();
    });

    Result result;
    result.entries = store->left().pane().entries.size();
    auto press = [&](const char* chord) {
        bool done = false;
        store->perform(*KeyChord::parse(chord), [&](WorkspaceStore::ChordResult) { done = true; });
        pumpUntil([&] { return done; });
    };
    for (int i = 0; i < 20; ++i) press("down");  // warm up
    const auto start = Clock::now();
    for (int i = 0; i < kChords; ++i) press(i % 2 == 0 ? "down" : "up");
    result.microsecondsPerChord = bench::millisecondsSince(start) * 1000.0 / kChords;
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    char pattern[] = "/tmp/zorvik-dispatch-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    if (made == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string root = made;
    std::string large = argc > 1 ? argv[1] : root + "/large";
    std::string small = root + "/small";
    if ((argc <= 1 && !makeFolder(large, 100000)) || !makeFolder(small, 1000)) {
        std::fprintf(stderr, "could not make the folders under %s\n", root.c_str());
        std::filesystem::remove_all(root);
        return 1;
    }

    filekitcore::WorkerPool workers("dispatch-bench", 4);
    Result big;
    Result little;
    for (int round = 0; round < 3; ++round) {
        for (auto [folder, best] : {std::pair{&large, &big}, std::pair{&small, &little}}) {
            auto r = measure(*folder, workers);
            if (best->microsecondsPerChord < 0 || r.microsecondsPerChord < best->microsecondsPerChord) *best = r;
        }
    }
    std::filesystem::remove_all(root);

    const double ratio = little.microsecondsPerChord > 0 ? big.microsecondsPerChord / little.microsecondsPerChord : 0;
    std::printf("dispatch of a cursor chord (%d chords each)\n", kChords);
    std::printf("  %7zu entries: %9.1f us per chord\n", big.entries, big.microsecondsPerChord);
    std::printf("  %7zu entries: %9.1f us per chord\n", little.entries, little.microsecondsPerChord);
    std::printf("  ratio large/small: %.2f (aim: at most 2.00, and under 1000 us per chord)\n", ratio);
    return 0;
}
