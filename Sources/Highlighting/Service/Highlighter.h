#pragma once
// The service behind SyntaxHighlighting. A request is answered at once with a stream; behind it
// the grammar for the file is resolved on the general pool, only the newest request of this
// highlighter is admitted (admitting it cancels the job still running), and the admitted job runs
// on the highlighter's own highlight thread. A job that has not begun within cancelGrace of its
// admission (the thread is still busy with a job that has not yet seen its cancellation) ends its
// stream with `skipped(tooSlow)`, and sends nothing when it begins later.
//
// No thread waits for a job: resolving is one unit of the general pool, the job's end on the
// highlight thread finishes the stream, and the start watchdog is one timer thread of this
// highlighter sleeping on its clock. Threads start with the first admitted request.
//
// Releasing the highlighter cancels its requests; streams still read end without an ending.
// Its highlight thread may still finish the job it runs; HighlightThreadExecutor::liveThreads()
// tells when every such thread has ended.

#include "Highlighting/Service/GrammarResolution.h"
#include "Highlighting/Service/SyntaxHighlighting.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace zorvik::filekitcore {
class Clock;
}

namespace zorvik::highlighting {

class GrammarCatalog;

// What the highlighter needs of the grammar catalog; GrammarCatalog through Highlighter's
// catalog constructor, a scripted one in tests.
class HighlightGrammars {
public:
    virtual ~HighlightGrammars() = default;
    // Blocks; called on a worker of the general pool.
    virtual GrammarResolution resolve(const std::string& fileName, const std::string& firstLine) = 0;
    // Whether user grammars may be used now; asked from the highlight thread.
    virtual bool userGrammarsAllowed() const = 0;
};

class Highlighter final : public SyntaxHighlighting {
public:
    // Told the number of lines done after every line of every job (tests only).
    using LineObserver = std::function<void(std::int64_t)>;

    // `clock` times the jobs and the start watchdog; it must outlive the highlighter's threads
    // (ContinuousClock::shared() does).
    Highlighter(std::shared_ptr<GrammarCatalog> catalog, std::shared_ptr<filekitcore::Clock> clock);
    Highlighter(std::shared_ptr<HighlightGrammars> grammars, std::shared_ptr<filekitcore::Clock> clock,
                LineObserver afterLine = {});
    ~Highlighter() override;
    Highlighter(const Highlighter&) = delete;
    Highlighter& operator=(const Highlighter&) = delete;

    filekitcore::Stream<HighlightEvent> highlight(HighlightRequest request) override;

    // The state shared with the units of work, the jobs and the watchdog.
    struct Core;

private:
    std::shared_ptr<Core> core_;
};

}  // namespace zorvik::highlighting
