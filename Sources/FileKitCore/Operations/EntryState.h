#pragma once
// States of the rows and jobs of the file-operation queue, and the vocabulary that sorts
// a failed row: the error bucket (what happens next) and the cause of an EPERM refusal.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace zorvik::filekitcore {

// How a failure on an errno is handled.
enum class ErrorBucket : std::uint8_t {
    retry,     // transient: the row may succeed when tried again
    askUser,   // the user decides about this row; the job goes on with the others
    abortJob,  // the job cannot go on
};

// Why an EPERM refusal happened, in the order the causes are tested.
enum class EPERMCause : std::uint8_t {
    userImmutable,    // the entry carries the user-immutable flag
    systemImmutable,  // the entry carries the system-immutable flag
    restricted,       // the entry is protected by the operating system
    stickyParent,     // the parent folder has the sticky bit
    possiblyTCC,      // none of the above: most likely the privacy protection refused
};

// The state of a whole job. `running` until one of the four final states.
enum class JobState : std::uint8_t {
    running,
    completed,
    attentionRequired,
    cancelled,
    aborted,
};

// The state of one planned row of a job. A case with a payload: `failed` carries an
// optional bucket and `skipped` whether it is reported to the user (`loud`).
class EntryState {
public:
    enum class Kind : std::uint8_t {
        pending,
        running,
        done,
        failed,
        needsAttention,
        skipped,
        cancelled,
        serverUnresponsive,
        changedSinceCompare,
    };

    static EntryState pending() { return EntryState(Kind::pending); }
    static EntryState running() { return EntryState(Kind::running); }
    static EntryState done() { return EntryState(Kind::done); }
    static EntryState failed(std::optional<ErrorBucket> bucket = std::nullopt) {
        EntryState s(Kind::failed);
        s.bucket_ = bucket;
        return s;
    }
    static EntryState needsAttention() { return EntryState(Kind::needsAttention); }
    static EntryState skipped(bool loud) {
        EntryState s(Kind::skipped);
        s.loud_ = loud;
        return s;
    }
    static EntryState cancelled() { return EntryState(Kind::cancelled); }
    static EntryState serverUnresponsive() { return EntryState(Kind::serverUnresponsive); }
    static EntryState changedSinceCompare() { return EntryState(Kind::changedSinceCompare); }

    Kind kind() const { return kind_; }
    // The bucket of a `failed` state (none for every other case).
    std::optional<ErrorBucket> bucket() const { return bucket_; }
    // Whether a `skipped` state is reported to the user (false for every other case).
    bool loud() const { return loud_; }

    // Payload fields are only ever set for their own case, so field-wise equality is
    // "same case and equal payload".
    bool operator==(const EntryState&) const = default;

    // The case's position, then the payload.
    std::size_t hashValue() const {
        std::size_t h = static_cast<std::size_t>(kind_);
        std::size_t payload = 0;
        if (kind_ == Kind::failed) payload = bucket_ ? 1 + static_cast<std::size_t>(*bucket_) : 0;
        if (kind_ == Kind::skipped) payload = loud_ ? 1 : 0;
        return h * 31 + payload;
    }

private:
    explicit EntryState(Kind k) : kind_(k) {}

    Kind kind_;
    std::optional<ErrorBucket> bucket_;
    bool loud_ = false;
};

}  // namespace zorvik::filekitcore

template <>
struct std::hash<zorvik::filekitcore::EntryState> {
    std::size_t operator()(const zorvik::filekitcore::EntryState& s) const noexcept { return s.hashValue(); }
};
