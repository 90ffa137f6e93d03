#pragma once
// Whole local copies of server files, made for opening them with another application.

#include "FileKitCore/Paths/FSPath.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zorvik::commands {

class RemoteViewFetch {
public:
    virtual ~RemoteViewFetch() = default;
    // The local copies of the files, in request order; none when the fetch was refused or
    // cancelled (it asks and reports for itself). Main thread; answers once, on the main thread.
    virtual void fetchWhole(const std::vector<filekitcore::FSPath>& files,
                            std::function<void(std::optional<std::vector<std::string>>)> done) = 0;
};

}  // namespace zorvik::commands
