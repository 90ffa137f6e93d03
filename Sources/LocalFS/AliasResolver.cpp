#include "LocalFS/AliasResolver.h"

#include "FileKitCore/Concurrency/Deadline.h"

#include <sys/stat.h>

#include <cerrno>

namespace zorvik::localfs {

using filekitcore::ClockDuration;
using filekitcore::FSPath;
using filekitcore::LinkResolution;

ClockDuration AliasResolver::deadline() {
    static const ClockDuration value = LinkResolution::deadline;
    return value;
}

AliasResolver::AliasResolver() : AliasResolver(deadline(), systemResolve, systemResolveSymlink) {}

AliasResolver::AliasResolver(ClockDuration limit, Work work, Work symlinkWork, filekitcore::Clock& clock)
    : limit_(limit), work_(std::move(work)), symlinkWork_(std::move(symlinkWork)), clock_(&clock) {}

LinkResolution AliasResolver::resolve(const FSPath& path) {
    if (!path.isLocal()) return LinkResolution::notALink();
    return run(path, work_);
}

LinkResolution AliasResolver::resolveSymlink(const FSPath& path) {
    if (!path.isLocal()) return LinkResolution::broken();
    return run(path, symlinkWork_);
}

LinkResolution AliasResolver::run(const FSPath& path, const Work& work) const {
    if (!work) return LinkResolution::broken();
    auto result = filekitcore::withDeadline(limit_, [work, text = path.posix()] { return work(text); }, *clock_);
    if (result.timedOut()) return LinkResolution::timedOut();
    if (!result.value->has_value()) {
        // Too many earlier resolutions still hang: no thread was started for this one.
        if (result.value->error().errnoValue() == ETIMEDOUT) return LinkResolution::timedOut();
        return LinkResolution::broken();
    }
    return **result.value;
}

LinkResolution AliasResolver::systemResolve(const std::string&) { return LinkResolution::notALink(); }

LinkResolution AliasResolver::systemResolveSymlink(const std::string& path) {
    if (path.find('\0') != std::string::npos) return LinkResolution::broken();
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return LinkResolution::broken();
    if (S_ISDIR(st.st_mode)) return LinkResolution::directory(FSPath::local(path));
    return LinkResolution::file(FSPath::local(path));
}

}  // namespace zorvik::localfs
