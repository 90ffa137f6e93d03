#pragma once
// Where grammar text becomes grammar values and first-line patterns are evaluated: one dedicated
// highlight thread with a 16 MiB stack, so that decoding and checking deeply nested grammars never
// deepens a caller's stack. Every operation runs there, one at a time in arrival order, while the
// calling thread waits for it; code on the worker never calls back into its caller. Called from
// the worker's own thread, an operation runs at once.

#include "FileKitCore/Concurrency/OneShot.h"
#include "Highlighting/UserGrammars/UserGrammarFolder.h"
#include "Highlighting/Service/HighlightThreadExecutor.h"

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace zorvik::lumoracore {
class OnigScanner;
}

namespace zorvik::highlighting {

class GrammarWorker {
public:
    // Called on the worker's thread at the start of every parseUser() and parsePackage().
    using ParseHook = std::function<void()>;

    explicit GrammarWorker(ParseHook onParse = {});
    ~GrammarWorker();
    GrammarWorker(const GrammarWorker&) = delete;
    GrammarWorker& operator=(const GrammarWorker&) = delete;

    // The patterns that find a match in the line. Each distinct pattern is compiled once for the
    // worker's life; one longer than 65,536 bytes or that does not compile never matches.
    std::set<std::string> firstLineMatches(const std::vector<std::string>& patterns, const std::string& line);

    // How many first-line patterns have a compiled scanner, and how many are rejected.
    struct FirstLineCache {
        std::size_t scanners = 0;
        std::size_t rejects = 0;
        bool operator==(const FirstLineCache&) const = default;
    };
    FirstLineCache firstLineCache();

    // One user grammar file: a property list when `plist`, JSON otherwise.
    UserGrammarFolder::Parsed parseUser(std::string data, bool plist);
    // One package.json.
    UserGrammarFolder::Parsed parsePackage(std::string data);

    // Runs `work` on the worker's thread and gives its result.
    template <class Work>
    std::invoke_result_t<Work&> run(Work work) {
        using R = std::invoke_result_t<Work&>;
        if (executor_->isCurrent()) return work();
        if constexpr (std::is_void_v<R>) {
            run([&] {
                work();
                return true;
            });
        } else {
            auto done = std::make_shared<filekitcore::OneShot<R>>();
            executor_->enqueue([&work, done] { done->resume(work()); });
            return done->wait();
        }
    }

private:
    std::set<std::string> matchOnWorker(const std::vector<std::string>& patterns, const std::string& line);

    ParseHook onParse_;
    // Touched only on the worker's thread.
    std::unordered_map<std::string, std::unique_ptr<lumoracore::OnigScanner>> firstLineScanners_;
    std::unordered_set<std::string> firstLineRejects_;
    // Last: destroyed first, so its thread has no unit left that could touch the caches.
    std::unique_ptr<HighlightThreadExecutor> executor_;
};

}  // namespace zorvik::highlighting
