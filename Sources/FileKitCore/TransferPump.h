#pragma once
// The one loop that drains a block stream into a temporary file while reporting progress.

#include "FileKitCore/FileSystem.h"

#include <functional>

namespace zorvik::filekitcore {

class Clock;

struct TransferPump {
    // Stores one block; called once per block, in stream order, never concurrently.
    using Writer = std::function<FSResult<void>(const Block&)>;

    // Writes every block of `source` through `write`; returns the number of bytes written.
    // Every failure is a WriteError: the stream's own WriteError unchanged, any other stream
    // failure as EIO, a writer failure with its errno, and a stop (the calling thread's
    // TaskContext or a progress callback answering false) as `cancelled(toTemp)`.
    // With a progress callback, a timed report is made every second on `clock`.
    static FSResult<std::int64_t> run(BlockStream source, const FSPath& toTemp, std::int64_t expectedBytes, Clock& clock,
                                      const ProgressCallback& progress, const Writer& write);
};

}  // namespace zorvik::filekitcore
