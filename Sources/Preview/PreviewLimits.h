#pragma once
// The figures that bound every preview: how much is read, how long the quick view waits.
// The quick view, the preview view and the planner read them by name and hand them to the loaders.

#include <chrono>
#include <cstdint>

namespace zorvik::preview {

struct PreviewLimits {
    // How long the quick view waits after the cursor moved before it plans a preview; the editor
    // pane waits as long before it follows the cursor, snapshots for recovery or highlights again.
    static constexpr std::chrono::milliseconds debounce{120};
    // How long a preview may take before its loading state shows; the editor's loading hint and
    // the pane's connecting card wait as long.
    static constexpr std::chrono::milliseconds loadingHintDelay{300};

    // The most bytes a text or hex preview reads, and the head copied of a server file for them.
    static constexpr std::int64_t maxBytes = 64 * 1024 * 1024;
    // The largest PDF loaded, and the largest server file copied whole for a platform viewer.
    static constexpr std::int64_t maxPDFBytes = 200 * 1024 * 1024;
    // UTF-8 text of a known size above this is shown progressively: a head slice first.
    static constexpr std::int64_t progressiveTextBytes = 4 * 1024 * 1024;
    // The head slice of a progressive text preview.
    static constexpr std::int64_t firstTextSliceBytes = 256 * 1024;
    // One slice, in UTF-8 code units, in which a long text is appended to the text view.
    static constexpr std::int64_t textSliceUnits = 524'288;
    // The leading bytes read to tell text from binary.
    static constexpr std::int64_t probeBytes = 64 * 1024;
    // One page of the hex pager.
    static constexpr std::int64_t hexPageBytes = 256 * 1024;
    // The longest line a text preview shows; longer lines are cut.
    static constexpr std::int64_t maxLineBytes = 64 * 1024;
    // The most links followed one after another to find a local link's final target.
    static constexpr std::int64_t maxLinkHops = 8;
};

}  // namespace zorvik::preview
