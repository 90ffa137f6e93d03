#include "FileKitCore/TransferPump.h"

#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/Concurrency/TaskContext.h"

#include <mutex>
#include <stop_token>
#include <thread>

namespace zorvik::filekitcore {

namespace {

// A stream failure: only a WriteError keeps its errno.
WriteError mapStreamError(const AnyError& e, const FSPath& temp) {
    if (auto* w = e.as<WriteError>()) return *w;
    if (e.isCancellation()) return WriteError::cancelled(temp);
    return WriteError::posix(EIO, temp);
}

// A writer failure keeps its errno.
WriteError mapWriteError(const AnyError& e, const FSPath& temp) {
    if (auto* w = e.as<WriteError>()) return *w;
    if (e.isCancellation()) return WriteError::cancelled(temp);
    return WriteError::posix(e.errnoOrEIO(), temp);
}

struct PumpCounter {
    std::mutex mutex;
    std::int64_t total = 0;

    std::int64_t add(std::int64_t n) {
        std::lock_guard lock(mutex);
        total += n;
        return total;
    }
    std::int64_t read() {
        std::lock_guard lock(mutex);
        return total;
    }
};

}  // namespace

FSResult<std::int64_t> TransferPump::run(BlockStream source, const FSPath& toTemp, std::int64_t expectedBytes,
                                         Clock& clock, const ProgressCallback& progress, const Writer& write) {
    PumpCounter counter;
    // `consumeStop` stops the consumer: a stop of the calling task or a refused timed report.
    std::stop_source consumeStop;
    std::stop_callback linkCaller(TaskContext::current().stopToken(), [&] { consumeStop.request_stop(); });

    std::jthread poller;
    if (progress) {
        poller = std::jthread([&](std::stop_token pollerStop) {
            while (clock.sleepFor(CopyProgress::pollInterval, pollerStop)) {
                if (!progress(CopyProgress{counter.read(), expectedBytes, true})) {
                    consumeStop.request_stop();
                    return;
                }
            }
        });
    }

    auto consume = [&]() -> FSResult<void> {
        for (;;) {
            if (consumeStop.stop_requested()) return std::unexpected(WriteError::cancelled(toTemp));
            auto next = source.next(consumeStop.get_token());
            if (!next) return std::unexpected(mapStreamError(next.error(), toTemp));
            if (!next->has_value()) {
                if (consumeStop.stop_requested()) return std::unexpected(WriteError::cancelled(toTemp));
                return {};
            }
            const Block& block = **next;
            if (auto written = write(block); !written) return std::unexpected(mapWriteError(written.error(), toTemp));
            std::int64_t total = counter.add(static_cast<std::int64_t>(block.size()));
            if (progress && !progress(CopyProgress{total, expectedBytes, false})) {
                return std::unexpected(WriteError::cancelled(toTemp));
            }
        }
    };

    auto outcome = consume();
    if (poller.joinable()) {
        poller.request_stop();
        poller.join();
    }
    if (!outcome) return std::unexpected(outcome.error());
    return counter.read();
}

}  // namespace zorvik::filekitcore
