#include "Highlighting/Service/HighlightJob.h"

#include "Highlighting/Service/HighlightLimits.h"
#include "Highlighting/Service/HighlightThreadExecutor.h"
#include "Highlighting/Service/OnigurumaLimits.h"
#include "Highlighting/Service/RoleTheme.h"

#include "LumoraCore/TextMate/Rules/TextMateOnigLibrary.h"
#include "LumoraCore/TextMate/Theme/Theme.h"
#include "LumoraCore/TextMate/Tokenizer/Grammar.h"
#include "LumoraCore/TextMate/Tokenizer/TextMateRegistry.h"

#include "FileKitCore/Concurrency/Clock.h"

#include <algorithm>
#include <ranges>
#include <expected>
#include <variant>

namespace zorvik::highlighting {

using lumoracore::ZorvikPatchError;

std::string HighlightJobError::describe() const { return "No grammar for the target scope " + missingTarget; }

namespace {

struct Finished {};
struct Stopped {};
using Outcome = std::variant<Finished, HighlightSkip, Stopped>;

// How the tokenisation failed, as far as the job tells failures apart.
enum class Failure { cancelled, tooDeep, other };

Failure classify(const filekitcore::AnyError& error) {
    if (error.isCancellation()) return Failure::cancelled;
    if (const auto* limit = error.as<ZorvikPatchError>();
        limit != nullptr && limit->kind == ZorvikPatchError::Kind::ruleStackTooDeep)
        return Failure::tooDeep;
    return Failure::other;
}

bool isExpandedPatternTooLong(const lumoracore::TokenizeLineError& error) {
    const auto* limit = std::get_if<ZorvikPatchError>(&error);
    return limit != nullptr && limit->kind == ZorvikPatchError::Kind::expandedPatternTooLong;
}

}  // namespace

struct HighlightJob::Run {
    HighlightJob& job;
    const Emit& emit;

    bool userGrammarsRefused() const { return !job.bundle_.userFiles.empty() && !job.userGrammarsAllowed_(); }

    std::expected<Outcome, filekitcore::AnyError> tokenize() {
        auto theme = RoleTheme::makeTheme();
        if (!theme) return std::unexpected(filekitcore::AnyError(theme.error()));
        const auto registry =
            lumoracore::TextMateRegistry::make(*theme, std::make_shared<lumoracore::NativeTextMateOnigLibrary>());
        registry->addGrammars(job.bundle_.grammars, job.bundle_.injections);
        const auto grammar = registry->grammarForScopeName(job.bundle_.target, 0);
        if (!grammar) return std::unexpected(filekitcore::AnyError(HighlightJobError(job.bundle_.target)));
        const std::vector<SyntaxRole> roles = RoleTheme::roles(registry->getColorMap());
        return tokenizeLines(*grammar, roles);
    }

    std::expected<Outcome, filekitcore::AnyError> tokenizeLines(lumoracore::Grammar& grammar,
                                                                 std::span<const SyntaxRole> roles) {
        const filekitcore::ClockDuration deadline = HighlightLimits::fileDeadline(job.bundle_.target);
        // Neither building the grammar's rules nor compiling their patterns, which the first
        // lines pay for, counts against the file's deadline: how fast a machine prepares a grammar
        // must not decide the colours. Building the rules of a large grammar takes longer than
        // many lines: it stops at the next rule once the job is cancelled.
        if (!grammar.prepareForTokenization(job.isCancelled_)) return Stopped{};
        const filekitcore::ClockInstant startedAt = job.clock_->now();
        const std::uint64_t compiledBefore = grammar.compileNanoseconds();
        const auto pastDeadline = [&] {
            const filekitcore::ClockDuration compiling(grammar.compileNanoseconds() - compiledBefore);
            return deadline + compiling < job.clock_->now() - startedAt;
        };

        lumoracore::TokenizeGuard guard;
        guard.timeLimit = HighlightLimits::lineTimeLimit.count();
        guard.shouldStop = job.isCancelled_;

        lumoracore::StateStackPtr ruleState;
        std::vector<RoleRun> pending;
        std::int64_t linesDone = 0;
        std::int64_t unitsSinceBlock = 0;
        bool firstBlockDue = false;

        LineCutter cutter(job.request_.text());
        while (const auto line = cutter.next()) {
            if (line->utf16Length <= HighlightLimits::maxTokenizeLineUTF16) {
                auto result = grammar.tokenizeLine2(line->text, ruleState, guard);
                if (result) {
                    // A line that stopped early holds tokens only up to where it stopped: the
                    // rest stays uncoloured rather than taking the role of the last token found.
                    LineCutter::Line covered = *line;
                    if (result->stoppedEarly) covered.utf16Length = std::min(covered.utf16Length, result->reached);
                    appendRuns(result->tokens, covered, roles, pending);
                    if (!result->stoppedEarly) ruleState = std::move(result->ruleStack);
                } else if (!isExpandedPatternTooLong(result.error())) {
                    return std::unexpected(lumoracore::toAnyError(result.error()));
                }
            }
            ++linesDone;
            if (job.afterLine_) job.afterLine_(linesDone);
            if (job.isCancelled_()) return Stopped{};
            if (pastDeadline()) return HighlightSkip::tooSlow();
            if (userGrammarsRefused()) return HighlightSkip::noGrammar();
            unitsSinceBlock += line->utf16Length + line->terminatorLength;
            const bool due = unitsSinceBlock >= HighlightLimits::blockBytes ||
                             (linesDone >= HighlightLimits::firstBlockLines && !firstBlockDue);
            if (due) {
                firstBlockDue = true;
                unitsSinceBlock = 0;
                if (!pending.empty()) {
                    emit(HighlightEvent::block(pending));
                    pending.clear();
                }
            }
        }
        if (!pending.empty() && !job.isCancelled_()) emit(HighlightEvent::block(std::move(pending)));
        return Finished{};
    }

    void operator()() {
        (void)OnigurumaLimits::applied();
        if (job.isCancelled_()) return;
        if (userGrammarsRefused()) {
            emit(HighlightEvent::skipped(HighlightSkip::noGrammar()));
            return;
        }
        Outcome outcome = Stopped{};
        if (auto tokenized = tokenize()) {
            outcome = std::move(*tokenized);
        } else {
            switch (classify(tokenized.error())) {
                case Failure::cancelled: return;
                case Failure::tooDeep: outcome = HighlightSkip::tooDeep(); break;
                case Failure::other: outcome = HighlightSkip::grammarError(errorFile(job.bundle_)); break;
            }
        }
        if (job.isCancelled_()) return;
        if (std::holds_alternative<Finished>(outcome)) emit(HighlightEvent::finished());
        else if (const auto* skip = std::get_if<HighlightSkip>(&outcome)) emit(HighlightEvent::skipped(*skip));
    }
};

HighlightJob::HighlightJob(HighlightRequest request, GrammarBundle bundle, HighlightThreadExecutor& executor,
                           std::shared_ptr<filekitcore::Clock> clock, Predicate isCancelled,
                           Predicate userGrammarsAllowed, LineObserver afterLine)
    : request_(std::move(request)), bundle_(std::move(bundle)), executor_(executor), clock_(std::move(clock)),
      isCancelled_(std::move(isCancelled)), userGrammarsAllowed_(std::move(userGrammarsAllowed)),
      afterLine_(std::move(afterLine)) {}

std::shared_ptr<HighlightJob> HighlightJob::make(HighlightRequest request, GrammarBundle bundle,
                                                 HighlightThreadExecutor& executor,
                                                 std::shared_ptr<filekitcore::Clock> clock, Predicate isCancelled,
                                                 Predicate userGrammarsAllowed, LineObserver afterLine) {
    return std::shared_ptr<HighlightJob>(new HighlightJob(std::move(request), std::move(bundle), executor,
                                                          std::move(clock), std::move(isCancelled),
                                                          std::move(userGrammarsAllowed), std::move(afterLine)));
}

void HighlightJob::start(Emit emit, std::move_only_function<void()> done) {
    executor_.enqueue([self = shared_from_this(), emit = std::move(emit), done = std::move(done)]() mutable {
        self->run(emit);
        if (done) done();
    });
}

void HighlightJob::run(const Emit& emit) { Run{*this, emit}(); }

void HighlightJob::appendRuns(std::span<const std::uint32_t> words, const LineCutter::Line& line,
                              std::span<const SyntaxRole> roles, std::vector<RoleRun>& runs) {
    const std::size_t before = runs.size();
    const std::size_t tokens = words.size() / 2;
    for (std::size_t k = 0; k < tokens; ++k) {
        const std::int64_t start = words[2 * k];
        std::int64_t end = k + 1 < tokens ? std::int64_t{words[2 * k + 2]} : line.utf16Length;
        end = std::min(end, line.utf16Length);
        if (end <= start) continue;
        const std::uint32_t colour = (words[2 * k + 1] >> 15) & 0x1FFu;
        if (colour >= roles.size() || roles[colour] == SyntaxRole::plain) continue;
        const SyntaxRole role = roles[colour];
        const std::int64_t location = line.utf16Start + start;
        const std::int64_t length = end - start;
        if (runs.size() > before && runs.back().role == role && runs.back().location + runs.back().length == location)
            runs.back().length += length;
        else
            runs.push_back(RoleRun{location, length, role});
    }
}

std::optional<std::string> HighlightJob::errorFile(const GrammarBundle& bundle) {
    if (const auto it = bundle.userFiles.find(bundle.target); it != bundle.userFiles.end()) return it->second;
    if (bundle.userFiles.empty()) return std::nullopt;
    // std::string compares as unsigned bytes: byte-wise UTF-8 order.
    return std::ranges::min(bundle.userFiles | std::views::values);
}

}  // namespace zorvik::highlighting
