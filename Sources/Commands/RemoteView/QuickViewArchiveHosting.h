#pragma once
// The quick view's host for archive entries, as the workspace sees it: the entry whose card the
// quick view shows now, and the hand-over of a local copy to be shown for that entry.

#include "FileKitCore/Paths/FSPath.h"

#include <optional>
#include <string>

namespace zorvik::commands {

class QuickViewArchiveHosting {
public:
    virtual ~QuickViewArchiveHosting() = default;
    // The archive entry whose "Im Archiv mit F3 ansehen" card is shown, none otherwise.
    virtual std::optional<filekitcore::FSPath> archiveCardPath() const = 0;
    // Shows the local copy (a local POSIX path) as the quick view of the archive entry.
    virtual void showArchiveCopy(const std::string& copy, const filekitcore::FSPath& entry) = 0;
};

}  // namespace zorvik::commands
