#pragma once
// The questions the compare session puts to the user: how to compare two folders, and whether a
// planned synchronisation may run. Main thread only; each answer comes once, on the main thread.

#include "Commands/Compare/CompareOptions.h"

#include <functional>
#include <optional>

namespace zorvik::filekitcore {
class FSPath;
}

namespace zorvik::commands {

struct SyncPreview;

class ComparePrompting {
public:
    using StartAnswer = std::function<void(std::optional<CompareOptions>)>;

    virtual ~ComparePrompting() = default;
    // None: do not compare.
    virtual void askStart(const filekitcore::FSPath& left, const filekitcore::FSPath& right,
                          const CompareOptions& defaults, bool remoteInvolved, StartAnswer answer) = 0;
    // `readsWholeArchive`: comparing contents would read a whole archive. Without an override the
    // flag is dropped.
    virtual void askStart(const filekitcore::FSPath& left, const filekitcore::FSPath& right,
                          const CompareOptions& defaults, bool remoteInvolved, bool readsWholeArchive,
                          StartAnswer answer) {
        (void)readsWholeArchive;
        askStart(left, right, defaults, remoteInvolved, std::move(answer));
    }
    // True: the synchronisation may run.
    virtual void confirmSync(const SyncPreview& preview, std::function<void(bool)> answer) = 0;
};

}  // namespace zorvik::commands
