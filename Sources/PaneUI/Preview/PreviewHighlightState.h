#pragma once
// Where the syntax colouring of a preview's text stands, as its pane reports it, and the theme
// and colour variant its runs were last coloured for.

#include "Highlighting/Service/HighlightEvent.h"
#include "PaneUI/Themes/ThemeSelection.h"

#include <variant>

namespace zorvik::paneui {

struct PreviewHighlightState {
    // Nothing highlighted: no request, or highlighting was cancelled.
    struct None {
        bool operator==(const None&) const = default;
    };
    // A text with a request is shown while highlighting is switched off.
    struct Off {
        bool operator==(const Off&) const = default;
    };
    struct Running {
        bool operator==(const Running&) const = default;
    };
    struct Finished {
        bool operator==(const Finished&) const = default;
    };
    // No grammar after blocks were applied; the colours were reset.
    struct Stopped {
        bool operator==(const Stopped&) const = default;
    };
    struct Skipped {
        highlighting::HighlightSkip reason;
        bool operator==(const Skipped&) const = default;
    };
    std::variant<None, Off, Running, Finished, Stopped, Skipped> value;

    static PreviewHighlightState none() { return {None{}}; }
    static PreviewHighlightState off() { return {Off{}}; }
    static PreviewHighlightState running() { return {Running{}}; }
    static PreviewHighlightState finished() { return {Finished{}}; }
    static PreviewHighlightState stopped() { return {Stopped{}}; }
    static PreviewHighlightState skipped(highlighting::HighlightSkip reason) { return {Skipped{std::move(reason)}}; }
    bool operator==(const PreviewHighlightState&) const = default;
};

struct PreviewHighlightKey {
    ThemeID theme = ThemeID::system;
    SyntaxVariant variant = SyntaxVariant::light;
    bool operator==(const PreviewHighlightKey&) const = default;
};

}  // namespace zorvik::paneui
