#pragma once
// A window's opening of server files and archive entries through view copies: whole copies of
// server files from the view-copy fetch, entries of archives through the archive view fetch,
// each handed to its default application by the item opener.

#include "Commands/Archives/ArchivePasswordPrompting.h"
#include "Commands/Jobs/RunnerWorkspace.h"
#include "Commands/RemoteView/RemoteViewFetch.h"

namespace zorvik::commands {

class ViewCopyOpening final : public RemoteViewFetch, public ArchiveFileOpening {
public:
    explicit ViewCopyOpening(RunnerEnvironment env) : env_(std::move(env)) {}

    void fetchWhole(const std::vector<filekitcore::FSPath>& files,
                    std::function<void(std::optional<std::vector<std::string>>)> done) override;
    void openServerCopy(const filekitcore::FSPath& file) override;
    void openInDefaultApp(const filekitcore::FSPath& insideArchive) override;

private:
    RunnerEnvironment env_;
};

}  // namespace zorvik::commands
