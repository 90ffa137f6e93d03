#pragma once
// What the views that show highlighted text (preview, quick view, editor) hold: they send text and
// a file name and receive role runs, which they colour from the application's theme. A view with
// no highlighter highlights nothing.

#include "FileKitCore/Concurrency/Stream.h"
#include "Highlighting/Service/HighlightEvent.h"
#include "Highlighting/Service/HighlightRequest.h"

namespace zorvik::highlighting {

class SyntaxHighlighting {
public:
    virtual ~SyntaxHighlighting() = default;

    // Returns at once and never fails. The stream buffers without bound and carries:
    // - zero or more blocks first, in increasing location order across blocks, no two runs of the
    //   whole stream overlapping;
    // - then at most one ending, `finished` or `skipped`, after which the stream ends;
    // - or an end with no ending at all, when a newer request of the same highlighter replaced this
    //   one or the consumer stopped reading: the consumer takes that as no result;
    // - `skipped(tooLarge)` only ever as the one event of its stream.
    // Dropping the stream, or stopping a next() on it, stops the work behind it.
    virtual filekitcore::Stream<HighlightEvent> highlight(HighlightRequest request) = 0;
};

}  // namespace zorvik::highlighting
