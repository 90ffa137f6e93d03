#pragma once
// The operations that result lists, comparison sides, archives and server folders add to a pane.
// Their owner installs them on the pane store; without them a pane treats every location as a
// plain folder.

namespace zorvik::commands {

class PaneStore;

class PaneLocationHooks {
public:
    virtual ~PaneLocationHooks() = default;
    // Returns the active tab from a result list or comparison side to where it was opened from.
    virtual void leaveResults(PaneStore& pane) = 0;
    // When the active tab is inside an archive whose local file no longer exists, moves the tab
    // to the folder that held the file and answers true.
    virtual bool leaveArchiveIfFileIsMissingNow(PaneStore& pane) = 0;
    // Starts the check whether the active tab's archive file is gone, leaving the archive if so.
    virtual void leaveArchiveIfFileIsGone(PaneStore& pane) = 0;
    // Takes over a change reported for a location inside an archive.
    virtual void archiveFileChanged(PaneStore& pane) = 0;
};

}  // namespace zorvik::commands
