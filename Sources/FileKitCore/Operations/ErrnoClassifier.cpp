#include "FileKitCore/Operations/ErrnoClassifier.h"

#include <cerrno>

namespace zorvik::filekitcore::ErrnoClassifier {

namespace {

ErrorBucket bucketFor(std::int32_t err, const ErrnoContext& context) {
    switch (err) {
    case EINTR:
    case EDEADLK:
    case EAGAIN:
    case ENETDOWN:
    case ENOTCONN:
    case ETIMEDOUT:
    case EHOSTDOWN:
    case ESTALE:
        return ErrorBucket::retry;
    case EIO:
    case ENXIO:
    case ENODEV:
    case ENOSPC:
    case EDQUOT:
        return context.onTargetVolume.value_or(false) ? ErrorBucket::abortJob : ErrorBucket::askUser;
    case ECANCELED:
        return ErrorBucket::abortJob;
    default:
        return ErrorBucket::askUser;
    }
}

EPERMCause epermCauseFor(const ErrnoContext& context) {
    if (context.statFlags) {
        const std::uint32_t flags = *context.statFlags;
        if (flags & userImmutableFlag) return EPERMCause::userImmutable;
        if (flags & systemImmutableFlag) return EPERMCause::systemImmutable;
        if (flags & restrictedFlag) return EPERMCause::restricted;
    }
    if (context.parentMode && (*context.parentMode & stickyModeBit)) return EPERMCause::stickyParent;
    return EPERMCause::possiblyTCC;
}

}  // namespace

ClassifiedError classify(std::int32_t errnoValue, const ErrnoContext& context) {
    ClassifiedError result;
    result.rawErrno = errnoValue;
    result.bucket = bucketFor(errnoValue, context);
    if (errnoValue == EPERM) result.epermCause = epermCauseFor(context);
    return result;
}

}  // namespace zorvik::filekitcore::ErrnoClassifier
