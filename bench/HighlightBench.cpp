// The highlighter service as a view uses it: a request through a real Highlighter over a grammar
// catalog of the staged grammars, read to its end, against other highlighters colouring the same
// text to ANSI escapes (pygmentize -f terminal256, highlight -O ansi).
//
//   1. A 4 MiB C++ text (the system's libstdc++ headers, cut to 4 MiB at a line end) and a 4 MiB
//      Python text (the system Python's modules), request to `finished` with a cold catalog;
//      whether the C++ text finished inside its 15 s file deadline.
//   2. The time to the first block, with a cold and a warm catalog, against `head -200 | pygmentize`.
//   3. 50 requests 20 ms apart on one highlighter for a 200 KB C++ text: the newest request's
//      time to `finished` against one request alone, and how long a replaced request's job went
//      on after the next request was made.
// Ratios below 1.0: ours is faster.

#include "BenchSupport.h"

#include "Highlighting/Catalog/BundledGrammars.h"
#include "Highlighting/Catalog/GrammarCatalog.h"
#include "Highlighting/Service/HighlightLimits.h"
#include "Highlighting/Service/HighlightThreadExecutor.h"
#include "Highlighting/Service/Highlighter.h"
#include "Highlighting/UserGrammars/UserGrammarGate.h"

#include "FileKitCore/Concurrency/Clock.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace zorvik::highlighting;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

fs::path newestWith(const fs::path& parent, const std::string& prefix, const std::string& child) {
    fs::path best;
    std::error_code error;
    for (const auto& item : fs::directory_iterator(parent, error)) {
        const std::string name = item.path().filename().string();
        if (name.starts_with(prefix) && fs::exists(item.path() / child) && item.path() > best) best = item.path();
    }
    return best;
}

// The files' texts one after the other, until `limit` bytes; cut at the last line end before it.
std::string joined(const fs::path& folder, const std::vector<std::string>& extensions, std::size_t limit) {
    std::vector<fs::path> files;
    std::error_code error;
    for (const auto& item : fs::recursive_directory_iterator(folder, error))
        if (item.is_regular_file() &&
            std::ranges::find(extensions, item.path().extension().string()) != extensions.end())
            files.push_back(item.path());
    std::ranges::sort(files);
    std::string text;
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream content;
        content << in.rdbuf();
        text += content.str();
        if (!text.ends_with('\n')) text += '\n';
        if (text.size() >= limit) break;
    }
    if (text.size() > limit) text.resize(text.rfind('\n', limit - 1) + 1);
    return text;
}

std::shared_ptr<GrammarCatalog> coldCatalog() {
    return std::make_shared<GrammarCatalog>(BundledGrammars::load(ZORVIK_GRAMMARS_DIR), nullptr, std::nullopt,
                                            std::make_shared<UserGrammarGate>());
}

std::shared_ptr<zorvik::filekitcore::Clock> continuous() {
    return {std::shared_ptr<zorvik::filekitcore::Clock>(), &zorvik::filekitcore::ContinuousClock::shared()};
}

struct Reading {
    double toFirstBlock = -1;
    double toEnd = 0;
    std::string ending = "none";  // finished, skipped or none
    std::size_t runs = 0;
};

Reading readToEnd(zorvik::filekitcore::Stream<HighlightEvent> stream, Clock::time_point since) {
    Reading reading;
    while (auto next = stream.next()) {
        if (!next->has_value()) break;
        const HighlightEvent& event = **next;
        if (const auto* block = std::get_if<HighlightEvent::Block>(&event.value)) {
            if (reading.toFirstBlock < 0)
                reading.toFirstBlock = std::chrono::duration<double>(Clock::now() - since).count();
            reading.runs += block->runs.size();
        } else if (std::holds_alternative<HighlightEvent::Finished>(event.value)) {
            reading.ending = "finished";
        } else {
            reading.ending = "skipped";
        }
    }
    reading.toEnd = std::chrono::duration<double>(Clock::now() - since).count();
    return reading;
}

// A figure only for a request that ran to its end: one that ended `skipped` (or not at all)
// colours nothing past where it stopped, so its time says nothing about the peer's.
void reportFinished(const char* what, const Reading& reading, const char* reference, double theirs) {
    if (reading.ending != "finished") {
        std::printf("%-40s did not finish (ended %s)\n", what, reading.ending.c_str());
        return;
    }
    zorvik::bench::reportRatio(what, reading.toEnd, reference, theirs);
}

// The first block stands on its own: it was delivered whole even when the request ended later.
void reportFirstBlock(const char* what, const Reading& reading, double theirs) {
    if (reading.toFirstBlock < 0) {
        std::printf("%-40s did not finish (no block came; the request ended %s)\n", what, reading.ending.c_str());
        return;
    }
    zorvik::bench::reportRatio(what, reading.toFirstBlock, "head -200 | pygmentize", theirs);
}

Reading highlightOnce(Highlighter& highlighter, const std::string& text, const std::string& fileName) {
    const auto since = Clock::now();
    return readToEnd(highlighter.highlight(HighlightRequest(text, static_cast<std::int64_t>(text.size()), fileName)),
                     since);
}

}  // namespace

int main() {
    const fs::path scratch = fs::temp_directory_path() / ("zorvik-highlight-bench-" + std::to_string(::getpid()));
    fs::create_directories(scratch);
    const std::size_t fourMiB = static_cast<std::size_t>(HighlightLimits::maxBytes);

    struct Input {
        const char* label;
        const char* language;
        std::string fileName;
        std::string text;
    };
    std::vector<Input> inputs;
    const fs::path include = newestWith("/usr/include/c++", "", "bits");
    const fs::path library = newestWith("/usr/lib", "python3", "os.py");
    if (!include.empty())
        inputs.push_back({"C++ (libstdc++ headers)", "cpp", "bench.cpp", joined(include, {".h", ".tcc", ""}, fourMiB)});
    if (!library.empty())
        inputs.push_back({"Python (standard library)", "python", "bench.py", joined(library, {".py"}, fourMiB)});
    if (inputs.empty()) {
        std::printf("neither C++ headers nor a Python library found\n");
        return 1;
    }

    std::printf("1. request to the end, cold catalog, 4 MiB\n");
    for (const Input& input : inputs) {
        const fs::path file = scratch / input.fileName;
        std::ofstream(file, std::ios::binary) << input.text;
        Reading reading;
        {
            Highlighter highlighter(coldCatalog(), continuous());
            reading = highlightOnce(highlighter, input.text, input.fileName);
        }
        std::printf("%s: %zu bytes, %zu runs, ended %s\n", input.label, input.text.size(), reading.runs,
                    reading.ending.c_str());
        if (std::string(input.language) == "cpp")
            std::printf("C++ text %s inside its 15 s file deadline\n",
                        reading.ending == "finished" ? "finished" : "did NOT finish");
        const std::string quoted = "'" + file.string() + "'";
        reportFinished(input.label, reading, "pygmentize",
                                   zorvik::bench::secondsOfCommand(std::string("pygmentize -f terminal256 -l ") +
                                                                   input.language + " " + quoted));
        reportFinished(input.label, reading, "highlight",
                                   zorvik::bench::secondsOfCommand(std::string("highlight -O ansi --syntax=") +
                                                                   input.language + " " + quoted));
    }

    const Input& cpp = inputs.front();
    std::printf("\n2. time to the first block (%s)\n", cpp.label);
    {
        Highlighter highlighter(coldCatalog(), continuous());
        const Reading reading = highlightOnce(highlighter, cpp.text, cpp.fileName);
        const std::string quoted = "'" + (scratch / cpp.fileName).string() + "'";
        const double peer = zorvik::bench::secondsOfCommand("head -200 " + quoted + " | pygmentize -f terminal256 -l " +
                                                            cpp.language);
        reportFirstBlock("first block, cold catalog", reading, peer);
        // The catalog keeps what it resolved: the window's second request for a C++ file.
        const Reading warm = highlightOnce(highlighter, cpp.text, cpp.fileName);
        reportFirstBlock("first block, warm catalog", warm, peer);
    }

    std::printf("\n3. 50 requests 20 ms apart, 200 KB C++\n");
    {
        std::string small = cpp.text.substr(0, cpp.text.rfind('\n', 200 * 1000) + 1);
        Highlighter lone(coldCatalog(), continuous());
        highlightOnce(lone, small, "warm.cpp");  // the catalog warm, as in a running window
        const Reading alone = highlightOnce(lone, small, "bench.cpp");

        Highlighter highlighter(coldCatalog(), continuous());
        highlightOnce(highlighter, small, "warm.cpp");
        std::mutex lock;
        std::vector<Clock::time_point> made(50), ended(50);
        std::vector<Reading> readings(50);
        std::vector<std::jthread> readers;
        for (int i = 0; i < 50; ++i) {
            if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            const auto since = Clock::now();
            auto stream = highlighter.highlight(HighlightRequest(small, static_cast<std::int64_t>(small.size()), "bench.cpp"));
            {
                std::lock_guard guard(lock);
                made[i] = since;
            }
            readers.emplace_back([&, i, since, stream = std::move(stream)]() mutable {
                Reading reading = readToEnd(std::move(stream), since);
                std::lock_guard guard(lock);
                readings[i] = reading;
                ended[i] = Clock::now();
            });
        }
        readers.clear();
        double longestOverrun = 0;
        int finished = 0;
        for (int i = 0; i < 50; ++i) {
            if (readings[i].ending == "finished") ++finished;
            if (i + 1 < 50 && readings[i].ending != "finished")
                longestOverrun = std::max(longestOverrun, std::chrono::duration<double>(ended[i] - made[i + 1]).count());
        }
        std::printf("%d of 50 finished (the newest: %s); a replaced job ended at most %.2f ms after the next request\n",
                    finished, readings[49].ending.c_str(), longestOverrun * 1000);
        if (alone.ending != "finished")
            std::printf("%-40s did not finish (one request alone ended %s)\n", "newest of 50 requests",
                        alone.ending.c_str());
        else
            reportFinished("newest of 50 requests", readings[49], "one request", alone.toEnd);
    }

    fs::remove_all(scratch);
    HighlightThreadExecutor::awaitThreadsEnded(Clock::now() + std::chrono::seconds(5));
    return 0;
}
