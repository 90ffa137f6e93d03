// The preview view's syntax colouring: highlight jobs, their blocks, and the colour resets and
// re-colourings in slices.

#include "FileKitCore/Concurrency/Clock.h"
#include "Highlighting/Service/HighlightFeed.h"
#include "Highlighting/Service/SyntaxHighlighting.h"
#include "PaneUI/Concurrency/QtMainQueue.h"
#include "PaneUI/Preview/PreviewTextView.h"
#include "PaneUI/Preview/PreviewView.h"
#include "PaneUI/Themes/ColorMath.h"
#include "PaneUI/Themes/ThemeAppearance.h"
#include "PaneUI/Themes/ThemePalette.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>

#include <array>
#include <utility>

namespace zorvik::paneui {

using highlighting::RoleRun;
using highlighting::SyntaxRole;

namespace {

// The queue the highlighter's events come through; it lives as long as the process, since a
// feed's reader may still post to it after the view that asked is gone. Made on the main thread.
filekitcore::MainQueue& applicationQueue() {
    static QtMainQueue* queue = new QtMainQueue;
    return *queue;
}

// A slice ends after the first run that starts this far below the slice's top.
constexpr std::int64_t sliceUnits = 65535;

// One colour per role; an invalid colour is the text colour (no colour of its own).
using Palette = std::array<QColor, highlighting::allSyntaxRoles.size()>;

Palette keyPalette(const PreviewHighlightKey& key) {
    Palette palette;
    for (SyntaxRole role : highlighting::allSyntaxRoles) {
        if (role == SyntaxRole::plain) continue;
        palette[highlighting::syntaxRoleRawValue(role)] =
            rgbColor(themeSyntaxRGB(role, key.variant, key.theme).packedValue());
    }
    return palette;
}

}  // namespace

struct PreviewView::ColourWork {
    bool resets = false;
    Palette palette;
    std::vector<RoleRun> runs;
    // Runs 0 ..< end are still to colour, from the last towards the first.
    std::size_t end = 0;
    std::function<void()> then;
};

void PreviewView::initHighlighting() {
    highlightQueue_ = &applicationQueue();
    highlightClock_ = &filekitcore::ContinuousClock::shared();
    colourSliceScheduler = [queue = mainQueue_.get()](std::function<void()> work) { queue->post(std::move(work)); };
}

void PreviewView::setHighlighter(std::shared_ptr<highlighting::SyntaxHighlighting> highlighter) {
    highlighter_ = std::move(highlighter);
}

void PreviewView::setHighlightsSyntax(bool highlights) {
    if (highlights == highlightsSyntax_) return;
    highlightsSyntax_ = highlights;
    if (highlights) restartHighlighting();
    else switchHighlightingOff();
}

PreviewHighlightKey PreviewView::currentHighlightKey() const {
    const ThemeID theme = themeReader ? themeReader() : activeThemeSeam().current().theme;
    const bool contrast = increaseContrastReader ? increaseContrastReader() : increaseContrast();
    return {theme, syntaxVariant(currentAppearance().dark, contrast)};
}

void PreviewView::setHighlightState(const PreviewHighlightState& state) {
    if (state == highlightState_) return;
    highlightState_ = state;
    if (onHighlightStateChange) onHighlightStateChange(highlightState_);
}

void PreviewView::startHighlighting() {
    if (body_ != Body::text || !highlightRequest_) return;
    if (!highlightsSyntax_) {
        setHighlightState(PreviewHighlightState::off());
        return;
    }
    if (!highlighter_) return;
    const std::uint64_t generation = highlightGeneration_;
    auto stream = highlighter_->highlight(*highlightRequest_);
    setHighlightState(PreviewHighlightState::running());
    QPointer<PreviewView> self(this);
    highlightFeed_ = std::make_shared<highlighting::HighlightFeed>(
        std::move(stream), *highlightQueue_, [self, generation](const highlighting::HighlightEvent& event) {
            if (self) self->receiveHighlightEvent(generation, event);
        });
}

void PreviewView::receiveHighlightEvent(std::uint64_t generation, const highlighting::HighlightEvent& event) {
    if (generation != highlightGeneration_ || !highlightFeed_) return;
    using highlighting::HighlightEvent;
    if (const auto* block = std::get_if<HighlightEvent::Block>(&event.value)) {
        if (applyHighlightBlock(block->runs)) {
            if (onHighlightStateChange) onHighlightStateChange(highlightState_);
            return;
        }
        stopHighlightFeed();
        endHighlighting(PreviewHighlightState::skipped(highlighting::HighlightSkip::grammarError()));
    } else if (const auto* skipped = std::get_if<HighlightEvent::Skipped>(&event.value)) {
        stopHighlightFeed();
        endHighlighting(PreviewHighlightState::skipped(skipped->skip));
    } else {
        stopHighlightFeed();
        setHighlightState(PreviewHighlightState::finished());
    }
}

void PreviewView::stopHighlightFeed() {
    if (!highlightFeed_) return;
    // This may run inside the feed's own callback: the feed is released once that call returned.
    // Until then the generation (or the missing feed) keeps its events out.
    QTimer::singleShot(0, [ending = std::move(highlightFeed_)] { ending->release(); });
    highlightFeed_.reset();
}

bool PreviewView::applyHighlightBlock(const std::vector<RoleRun>& runs) {
    const std::int64_t length = textView_->length();
    for (const RoleRun& run : runs) {
        if (run.location < 0 || run.length < 0 || run.location > length || run.length > length - run.location)
            return false;
    }
    const filekitcore::ClockInstant start = highlightClock_->now();
    const PreviewHighlightKey key = currentHighlightKey();
    const Palette live = keyPalette(key);
    std::vector<EditorTextView::ForegroundRun> coloured;
    coloured.reserve(runs.size());
    for (const RoleRun& run : runs) {
        if (run.role == SyntaxRole::plain) continue;
        coloured.push_back({run.location, run.length, run.role, live[highlighting::syntaxRoleRawValue(run.role)]});
    }
    textView_->recolourForegroundRuns(coloured);
    highlightRuns_.insert(highlightRuns_.end(), runs.begin(), runs.end());
    highlightKey_ = key;
    ++appliedBlockCount_;
    const auto took = highlightClock_->now() - start;
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(took).count();
    maxBlockMilliseconds_ = std::max<std::int64_t>(maxBlockMilliseconds_, ms);
    return true;
}

void PreviewView::endHighlighting(const PreviewHighlightState& state) {
    const auto* skipped = std::get_if<PreviewHighlightState::Skipped>(&state.value);
    if (!skipped) {
        setHighlightState(state);
        return;
    }
    resetHighlightColors({});
    if (std::holds_alternative<highlighting::HighlightSkip::NoGrammar>(skipped->reason.reason) && appliedBlockCount_ > 0)
        setHighlightState(PreviewHighlightState::stopped());
    else
        setHighlightState(state);
}

void PreviewView::cancelHighlighting() {
    stopHighlightFeed();
    ++highlightGeneration_;
    highlightRequest_.reset();
    appliedBlockCount_ = 0;
    maxBlockMilliseconds_ = 0;
    setHighlightState(PreviewHighlightState::none());
}

void PreviewView::restartHighlighting() { startHighlightingAfterReset(); }

void PreviewView::switchHighlightingOff() { startHighlightingAfterReset(); }

void PreviewView::startHighlightingAfterReset() {
    auto request = std::move(highlightRequest_);
    cancelHighlighting();
    highlightRequest_ = std::move(request);
    const std::uint64_t generation = highlightGeneration_;
    QPointer<PreviewView> self(this);
    resetHighlightColors([self, generation] {
        if (self && self->highlightGeneration_ == generation) self->startHighlighting();
    });
}

void PreviewView::resetHighlightColors(std::function<void()> then) {
    if (colourWork_ && colourWork_->resets) {
        if (then) colourWork_->then = std::move(then);
        return;
    }
    colourWork_.reset();
    std::vector<RoleRun> runs = std::exchange(highlightRuns_, {});
    ++colourRunNumber_;
    if (runs.empty()) {
        if (then) then();
        return;
    }
    auto work = std::make_shared<ColourWork>();
    work->resets = true;
    work->end = runs.size();
    work->runs = std::move(runs);
    work->then = std::move(then);
    colourWork_ = std::move(work);
    runColourSlice(colourRunNumber_);
}

void PreviewView::runColourSlice(std::int64_t number) {
    if (number != colourRunNumber_ || !colourWork_) return;
    ColourWork& work = *colourWork_;
    const std::int64_t length = textView_->length();
    std::vector<EditorTextView::ForegroundRun> changes;
    std::optional<std::int64_t> top;
    std::size_t i = work.end;
    while (i > 0) {
        const RoleRun& run = work.runs[--i];
        if (run.location < 0 || run.length < 0 || run.role == SyntaxRole::plain || run.location + run.length > length)
            continue;
        if (!top) top = run.location + run.length;
        const QColor colour = work.resets ? QColor() : work.palette[highlighting::syntaxRoleRawValue(run.role)];
        // A reset leaves the range uncoloured: it takes the text colour.
        changes.push_back({run.location, run.length, work.resets ? SyntaxRole::plain : run.role, colour});
        if (*top - run.location > sliceUnits) break;
    }
    textView_->recolourForegroundRuns(changes);
    ++colourSliceCountForTesting;
    if (i == 0) {
        auto then = std::move(work.then);
        colourWork_.reset();
        if (then) then();
        return;
    }
    work.end = i;
    QPointer<PreviewView> self(this);
    colourSliceScheduler([self, number] {
        if (self) self->runColourSlice(number);
    });
}

void PreviewView::reapplyHighlightRunsIfAppearanceChanged() {
    if (body_ != Body::text) return;
    const PreviewHighlightKey key = currentHighlightKey();
    if (highlightRuns_.empty() || (highlightKey_ && *highlightKey_ == key)) return;
    highlightKey_ = key;
    ++highlightReapplyCountForTesting;
    ++colourRunNumber_;
    auto work = std::make_shared<ColourWork>();
    work->resets = false;
    work->palette = keyPalette(key);
    work->runs = highlightRuns_;
    work->end = work->runs.size();
    colourWork_ = std::move(work);
    runColourSlice(colourRunNumber_);
}

void PreviewView::forgetColouring() {
    ++colourRunNumber_;
    colourWork_.reset();
    highlightRuns_.clear();
}

void PreviewView::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        reapplyHighlightRunsIfAppearanceChanged();
}

}  // namespace zorvik::paneui
