#pragma once
// Reading file contents block by block, and the gate that keeps reads on network shares from
// piling up behind a server that went away.
//
// Blocks of files on network shares are read on the "localfs.netread" workers under a deadline
// per block; a share with a read that missed its deadline and has not returned is refused until
// that read returns, and at most `NetworkReadGate::maxInFlight` network reads run at once.

#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/FileSystem.h"

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

namespace zorvik::filekitcore {
class AnyError;
class FSPath;
}  // namespace zorvik::filekitcore

namespace zorvik::localfs {

// The result of one block read.
struct ReadOutcome {
    struct Block {
        std::vector<std::uint8_t> bytes;  // 1 to blockSize bytes
        bool operator==(const Block&) const = default;
    };
    struct Failure {
        std::int32_t code;  // errno
        bool operator==(const Failure&) const = default;
    };
    struct End {
        bool operator==(const End&) const = default;
    };
    std::variant<Block, Failure, End> value;

    static ReadOutcome block(std::vector<std::uint8_t> bytes) { return {Block{std::move(bytes)}}; }
    static ReadOutcome failure(std::int32_t code) { return {Failure{code}}; }
    static ReadOutcome end() { return {End{}}; }
    bool operator==(const ReadOutcome&) const = default;
};

inline constexpr std::size_t readBlockSize = 256 * 1024;

class ReadStats;

// Opens `name` in the folder `dirfd` (AT_FDCWD: `name` is a path) without following a final link
// and without waiting for a peer or a device, then refuses anything that is not a regular file: a
// FIFO or device would block a reader or never end. 0 or the errno; `fd` holds the descriptor
// whenever one was opened (also on a refusal).
int openForReadingAt(int dirfd, const char* name, int& fd);

// Reads the open file `fd` on the calling thread from byte `offset` (from 0: as it comes) to its
// end, handing each block to `take` until it answers false; a file opened non-blocking is made
// blocking once a read would wait. `stats`, when given, counts the blocks. The errno of a failed
// read.
std::expected<void, int> readOpenFile(int fd, std::uint64_t offset, ReadStats* stats,
                                      const filekitcore::DirectReading::Take& take);

// Something that reads a file one block per call (blocking).
class BlockReading {
public:
    virtual ~BlockReading() = default;
    virtual ReadOutcome readOneBlock() = 0;
};

// Counts the non-empty blocks delivered by a backend's readers.
class ReadStats {
public:
    std::int64_t blocksRead() const {
        std::lock_guard guard(lock_);
        return blocks_;
    }
    void addBlock() {
        std::lock_guard guard(lock_);
        ++blocks_;
    }

private:
    mutable std::mutex lock_;
    std::int64_t blocks_ = 0;
};

// Replaces the mount decision and the network block reader (tests and harnesses only).
struct NetworkReadSeam {
    // The gate key of the path's share, none for a file that is read directly; an error makes
    // the file count as one of an unknown mount.
    std::function<std::expected<std::optional<std::string>, filekitcore::AnyError>(const filekitcore::FSPath&)>
        networkMount;
    std::function<std::shared_ptr<BlockReading>(const filekitcore::FSPath&)> makeReader;
};

// Hands one outcome from whoever produces it first (the read, the deadline, the consumer's
// cancellation) to the one waiting consumer.
class BlockRelay {
public:
    // True when this call settled the relay; a later call's outcome is dropped.
    bool deliver(std::optional<ReadOutcome> outcome);
    // Blocks until settled. None means the consumer was cancelled.
    std::optional<ReadOutcome> awaitOutcome();
    // Stopped once the relay is settled.
    std::stop_token settledToken() const { return settled_.get_token(); }

private:
    std::mutex lock_;
    std::condition_variable ready_;
    bool isSettled_ = false;
    std::optional<ReadOutcome> outcome_;
    std::stop_source settled_;
};

// Admission of network block reads, per share key and over all shares.
class NetworkReadGate {
public:
    static constexpr std::int64_t maxInFlight = 24;

    struct Ticket {
        std::string key;
        bool timedOut = false;
        bool finished = false;
    };

    // The one gate of the process.
    static NetworkReadGate& shared();

    // A ticket, or none when the key has a stuck read or maxInFlight reads are admitted.
    std::shared_ptr<Ticket> admit(const std::string& key);
    // Marks the ticket's key refused; false when the read had already finished or timed out.
    bool noteTimeout(const std::shared_ptr<Ticket>& ticket);
    // The read returned (in time or late).
    void finish(const std::shared_ptr<Ticket>& ticket);

    // Observation: admitted reads that have not returned, and timed-out reads of a key.
    std::int64_t inFlight() const;
    std::int64_t stuckCount(const std::string& key) const;

private:
    mutable std::mutex lock_;
    std::map<std::string, std::int64_t> stuck_;
    std::int64_t inFlight_ = 0;
};

struct NetworkReadExecutor {
    // Reads one block of `reader` on a network-read worker under `deadline` (measured on `clock`).
    // A refused or late block is failure(ETIMEDOUT); none when `stop` was requested first.
    static std::optional<ReadOutcome> readBlock(const std::shared_ptr<BlockReading>& reader, const std::string& key,
                                                filekitcore::ClockDuration deadline, NetworkReadGate& gate,
                                                filekitcore::Clock& clock, std::stop_token stop);
};

}  // namespace zorvik::localfs
