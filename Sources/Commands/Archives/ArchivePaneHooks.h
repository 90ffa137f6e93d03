#pragma once
// The archive reactions of a pane: a listing failed, a tab came back, the archive file changed.
// A result list is left by the pane itself; leaving anything else virtual (a comparison side) is
// passed on to the hooks that own it, when given.

#include "Commands/Pane/PaneLocationHooks.h"

#include <memory>

namespace zorvik::commands {

class ArchivePaneHooks final : public PaneLocationHooks {
public:
    explicit ArchivePaneHooks(std::shared_ptr<PaneLocationHooks> results = nullptr) : results_(std::move(results)) {}

    void leaveResults(PaneStore& pane) override;
    bool leaveArchiveIfFileIsMissingNow(PaneStore& pane) override;
    void leaveArchiveIfFileIsGone(PaneStore& pane) override;
    void archiveFileChanged(PaneStore& pane) override;

private:
    std::shared_ptr<PaneLocationHooks> results_;
};

}  // namespace zorvik::commands
