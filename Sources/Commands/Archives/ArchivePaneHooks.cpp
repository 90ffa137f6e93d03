#include "Commands/Archives/ArchivePaneHooks.h"

#include "Commands/Pane/PaneStore.h"

namespace zorvik::commands {

void ArchivePaneHooks::leaveResults(PaneStore& pane) {
    if (pane.pane().results) {
        pane.leaveResults();
    } else if (results_) {
        results_->leaveResults(pane);
    }
}

bool ArchivePaneHooks::leaveArchiveIfFileIsMissingNow(PaneStore& pane) { return pane.leaveArchiveIfFileIsMissingNow(); }

void ArchivePaneHooks::leaveArchiveIfFileIsGone(PaneStore& pane) { pane.leaveArchiveIfFileIsGone(); }

void ArchivePaneHooks::archiveFileChanged(PaneStore& pane) { pane.archiveFileChanged(); }

}  // namespace zorvik::commands
