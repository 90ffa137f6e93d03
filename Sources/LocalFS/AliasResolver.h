#pragma once
// Where a symbolic link leads, answered under a time limit.
//
// The platform has no alias files, so resolve() answers notALink for every local path; links are
// resolved by resolveSymlink(). Each resolution runs on a thread of its own and the caller waits at
// most the limit (2 s): a link into a dead network mount costs that thread, never the caller.

#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/LinkResolution.h"

#include <functional>
#include <string>

namespace zorvik::localfs {

class AliasResolver final : public filekitcore::LinkResolving {
public:
    // Resolves one path text; blocking, called on the resolution's own thread.
    using Work = std::function<filekitcore::LinkResolution(const std::string& path)>;

    // The system's resolution with the limit deadline().
    AliasResolver();
    AliasResolver(filekitcore::ClockDuration limit, Work work, Work symlinkWork,
                  filekitcore::Clock& clock = filekitcore::ContinuousClock::shared());

    // notALink for a path on another endpoint, without running anything.
    filekitcore::LinkResolution resolve(const filekitcore::FSPath& path) override;
    // broken for a path on another endpoint, without running anything.
    filekitcore::LinkResolution resolveSymlink(const filekitcore::FSPath& path) override;

    filekitcore::ClockDuration limit() const { return limit_; }

    static filekitcore::ClockDuration deadline();
    // notALink: there are no alias files here.
    static filekitcore::LinkResolution systemResolve(const std::string& path);
    // Follows the link: directory or file (carrying the path asked about), broken when nothing is there.
    static filekitcore::LinkResolution systemResolveSymlink(const std::string& path);

private:
    filekitcore::LinkResolution run(const filekitcore::FSPath& path, const Work& work) const;

    filekitcore::ClockDuration limit_;
    Work work_;
    Work symlinkWork_;
    filekitcore::Clock* clock_;
};

}  // namespace zorvik::localfs
