#pragma once
// One admitted request turned into role runs: on the highlighter's thread the job builds a fresh
// grammar registry over the role theme, tokenises the request's text line by line with the
// bundle's target grammar, sends the runs in blocks (the first after at most 200 lines, then
// every 64 Ki UTF-16 units of text) and ends with `finished` or the reason it gave up, or with
// nothing once it is cancelled. Nothing compiled for one job is kept for the next.

#include "Highlighting/Service/GrammarResolution.h"
#include "Highlighting/Service/HighlightEvent.h"
#include "Highlighting/Service/HighlightRequest.h"
#include "Highlighting/Service/LineCutter.h"

#include "FileKitCore/AnyError.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zorvik::filekitcore {
class Clock;
}

namespace zorvik::highlighting {

class HighlightThreadExecutor;

// The registry has no grammar for the bundle's target scope name.
struct HighlightJobError final : filekitcore::ErrorOf<HighlightJobError> {
    std::string missingTarget;

    explicit HighlightJobError(std::string target) : missingTarget(std::move(target)) {}
    std::string describe() const override;
    bool operator==(const HighlightJobError&) const = default;
};

class HighlightJob : public std::enable_shared_from_this<HighlightJob> {
public:
    // Receives each event; called on the highlight thread.
    using Emit = std::function<void(HighlightEvent)>;
    // True when the job must stop without sending anything more; asked from the highlight
    // thread (also from inside a line, and before each rule while the grammar's rules are
    // built) while other threads change its answer.
    using Predicate = std::function<bool()>;
    // Told the number of lines done after every line.
    using LineObserver = std::function<void(std::int64_t)>;

    // `executor` must outlive start(); `clock` times the whole job against its file deadline.
    static std::shared_ptr<HighlightJob> make(HighlightRequest request, GrammarBundle bundle,
                                              HighlightThreadExecutor& executor,
                                              std::shared_ptr<filekitcore::Clock> clock, Predicate isCancelled,
                                              Predicate userGrammarsAllowed, LineObserver afterLine = {});

    // Enqueues the run on the job's executor and calls `done` on the highlight thread when it has
    // returned; the job keeps itself alive until then. Call once.
    void start(Emit emit, std::move_only_function<void()> done);

    // The run itself, on the calling thread: the highlight thread, when start() calls it.
    void run(const Emit& emit);

    // Adds the runs of one tokenised line to `runs`: each token (a start offset and a metadata
    // word) gets the role of its foreground colour id; plain tokens and ids outside `roles` give
    // none; adjacent runs of one role within the line are merged.
    static void appendRuns(std::span<const std::uint32_t> words, const LineCutter::Line& line,
                           std::span<const SyntaxRole> roles, std::vector<RoleRun>& runs);

    // The user grammar file blamed when the grammar fails: the target's own, else the byte-wise
    // smallest of the bundle, else none.
    static std::optional<std::string> errorFile(const GrammarBundle& bundle);

private:
    // The state of one run and its steps.
    struct Run;

    HighlightJob(HighlightRequest request, GrammarBundle bundle, HighlightThreadExecutor& executor,
                 std::shared_ptr<filekitcore::Clock> clock, Predicate isCancelled, Predicate userGrammarsAllowed,
                 LineObserver afterLine);

    HighlightRequest request_;
    GrammarBundle bundle_;
    HighlightThreadExecutor& executor_;
    std::shared_ptr<filekitcore::Clock> clock_;
    Predicate isCancelled_;
    Predicate userGrammarsAllowed_;
    LineObserver afterLine_;
};

}  // namespace zorvik::highlighting
