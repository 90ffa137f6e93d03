#pragma once
// The paths a view fetch of one window works on, marked in its workspace for as long as the fetch
// lives and given back on every way out: when the fetch answers, or when it is dropped because its
// window is gone.

#include "Commands/Jobs/RunnerWorkspace.h"
#include "FileKitCore/Paths/FSPath.h"

#include <memory>
#include <vector>

namespace zorvik::commands {

class ViewFetchInFlight {
public:
    ViewFetchInFlight(std::weak_ptr<RunnerWorkspace> store, std::vector<filekitcore::FSPath> paths)
        : store_(std::move(store)), paths_(std::move(paths)) {
        if (auto s = store_.lock()) s->viewFetchesInFlight().insert(paths_.begin(), paths_.end());
    }
    ~ViewFetchInFlight() {
        if (auto s = store_.lock()) {
            for (const auto& path : paths_) s->viewFetchesInFlight().erase(path);
        }
    }
    ViewFetchInFlight(const ViewFetchInFlight&) = delete;
    ViewFetchInFlight& operator=(const ViewFetchInFlight&) = delete;

private:
    std::weak_ptr<RunnerWorkspace> store_;
    std::vector<filekitcore::FSPath> paths_;
};

}  // namespace zorvik::commands
