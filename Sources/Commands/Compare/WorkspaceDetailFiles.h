#pragma once
// The detail files of a window: local files are read and shown in place, server files are copied
// into the view-copy cache first (asking from 100 MiB on), archive entries are read after the
// archive's server check and its passphrase gate. Reading runs on a worker; a read that passes
// the detail's size limit stops there. Holds the window weakly: once it is gone both operations
// answer none and post nothing. Main thread only.

#include "Commands/Compare/CompareDetailFiles.h"
#include "Commands/Jobs/RunnerWorkspace.h"
#include "FileKitCore/AnyError.h"

#include <expected>
#include <memory>

namespace zorvik::commands {

class WorkspaceStore;

class WorkspaceDetailFiles final : public CompareDetailFiles {
public:
    // Blocking, on a worker: a local copy of the file. When given it replaces the view-copy cache
    // and the archive view copies, and archive entries are read without index and passphrase.
    using Fetch = std::function<std::expected<std::string, filekitcore::AnyError>(const filekitcore::FSPath&)>;

    // From this size on a server file is copied only after the user agreed.
    static constexpr std::int64_t confirmBytes = 104'857'600;

    // Over the window's workspace; its main queue and workers carry the work.
    static std::shared_ptr<WorkspaceDetailFiles> over(const std::shared_ptr<WorkspaceStore>& workspace, Fetch fetch = {});
    // The workspace held weakly in `environment`, whose queue and workers outlive it.
    explicit WorkspaceDetailFiles(RunnerEnvironment environment, Fetch fetch = {});

    void readBytes(const filekitcore::FSPath& path, const filekitcore::FileItem& item,
                   std::function<void(std::optional<Bytes>)> done) override;
    void localURL(const filekitcore::FSPath& path, const filekitcore::FileItem& item,
                  std::function<void(std::optional<std::string>)> done) override;

private:
    RunnerEnvironment env_;
    const Fetch fetch_;
};

}  // namespace zorvik::commands
