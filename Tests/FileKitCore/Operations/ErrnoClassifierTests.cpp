#include "FileKitCore/Operations/ErrnoClassifier.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <unordered_set>

namespace zorvik::filekitcore {
namespace ZORVIK_UNITY_ID {

using ErrnoClassifier::classify;

ErrnoContext onTarget(std::optional<bool> target) {
    ErrnoContext c;
    c.onTargetVolume = target;
    return c;
}

TEST(ErrnoClassifier, BucketsByErrnoAndTargetVolume) {
    struct Case {
        int err;
        std::optional<bool> onTargetVolume;
        ErrorBucket expected;
    };
    const Case cases[] = {
        // Transient failures retry wherever they happen.
        {EINTR, std::nullopt, ErrorBucket::retry},
        {EDEADLK, true, ErrorBucket::retry},
        {EAGAIN, false, ErrorBucket::retry},
        {ENETDOWN, std::nullopt, ErrorBucket::retry},
        {ENOTCONN, true, ErrorBucket::retry},
        {ETIMEDOUT, std::nullopt, ErrorBucket::retry},
        {EHOSTDOWN, false, ErrorBucket::retry},
        {ESTALE, std::nullopt, ErrorBucket::retry},
        // Device and space errors end the job only on the target volume.
        {EIO, true, ErrorBucket::abortJob},
        {EIO, false, ErrorBucket::askUser},
        {EIO, std::nullopt, ErrorBucket::askUser},
        {ENXIO, true, ErrorBucket::abortJob},
        {ENODEV, true, ErrorBucket::abortJob},
        {ENODEV, std::nullopt, ErrorBucket::askUser},
        {ENOSPC, true, ErrorBucket::abortJob},
        {ENOSPC, false, ErrorBucket::askUser},
        {EDQUOT, true, ErrorBucket::abortJob},
        {EDQUOT, std::nullopt, ErrorBucket::askUser},
        // Cancelled always ends the job.
        {ECANCELED, false, ErrorBucket::abortJob},
        // Everything else asks.
        {EPERM, true, ErrorBucket::askUser},
        {EACCES, true, ErrorBucket::askUser},
        {ENOENT, std::nullopt, ErrorBucket::askUser},
        {EXDEV, true, ErrorBucket::askUser},
        {0, std::nullopt, ErrorBucket::askUser},
        {-7, std::nullopt, ErrorBucket::askUser},
    };
    for (const Case& c : cases) {
        const ClassifiedError r = classify(c.err, onTarget(c.onTargetVolume));
        EXPECT_EQ(r.bucket, c.expected) << "errno " << c.err;
        EXPECT_EQ(r.rawErrno, c.err);
        EXPECT_EQ(r.epermCause.has_value(), c.err == EPERM) << "errno " << c.err;
    }
}

TEST(ErrnoClassifier, EpermCauseInTableOrder) {
    using namespace ErrnoClassifier;
    struct Case {
        std::optional<std::uint32_t> flags;
        std::optional<std::uint16_t> parentMode;
        EPERMCause expected;
    };
    const Case cases[] = {
        {userImmutableFlag | restrictedFlag, 01777, EPERMCause::userImmutable},
        {userImmutableFlag | systemImmutableFlag, std::nullopt, EPERMCause::userImmutable},
        {systemImmutableFlag | restrictedFlag, 01777, EPERMCause::systemImmutable},
        {restrictedFlag, 01777, EPERMCause::restricted},
        // No relevant flag: the sticky parent decides.
        {0x4 /* append-only, not a cause */, 01777, EPERMCause::stickyParent},
        {std::nullopt, 01755, EPERMCause::stickyParent},
        {0, 0755, EPERMCause::possiblyTCC},
        // The parent's mode was not read: no sticky conclusion.
        {0, std::nullopt, EPERMCause::possiblyTCC},
        {std::nullopt, std::nullopt, EPERMCause::possiblyTCC},
    };
    for (const Case& c : cases) {
        ErrnoContext ctx;
        ctx.statFlags = c.flags;
        ctx.parentMode = c.parentMode;
        const ClassifiedError r = classify(EPERM, ctx);
        EXPECT_EQ(r.epermCause, c.expected) << "flags " << c.flags.value_or(0) << " mode " << c.parentMode.value_or(0);
        EXPECT_EQ(r.bucket, ErrorBucket::askUser);
    }
    // Other errnos get no cause even with telling flags.
    ErrnoContext ctx;
    ctx.statFlags = userImmutableFlag;
    EXPECT_EQ(classify(EACCES, ctx).epermCause, std::nullopt);
}

TEST(EntryState, EqualityAndHashCoverThePayload) {
    const EntryState states[] = {
        EntryState::pending(),
        EntryState::running(),
        EntryState::done(),
        EntryState::failed(),
        EntryState::failed(ErrorBucket::retry),
        EntryState::failed(ErrorBucket::askUser),
        EntryState::failed(ErrorBucket::abortJob),
        EntryState::needsAttention(),
        EntryState::skipped(true),
        EntryState::skipped(false),
        EntryState::cancelled(),
        EntryState::serverUnresponsive(),
        EntryState::changedSinceCompare(),
    };
    std::unordered_set<EntryState> set;
    std::unordered_set<std::size_t> hashes;
    for (const EntryState& s : states) {
        set.insert(s);
        hashes.insert(s.hashValue());
    }
    EXPECT_EQ(set.size(), std::size(states));
    EXPECT_EQ(hashes.size(), std::size(states));
    EXPECT_EQ(EntryState::skipped(true), EntryState::skipped(true));
    EXPECT_NE(EntryState::skipped(true), EntryState::skipped(false));
    EXPECT_NE(EntryState::failed(), EntryState::failed(ErrorBucket::retry));
    EXPECT_EQ(EntryState::failed(ErrorBucket::retry).bucket(), ErrorBucket::retry);
}

}  // namespace
}  // namespace zorvik::filekitcore
