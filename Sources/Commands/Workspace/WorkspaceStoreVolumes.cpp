// Letting go of a volume before it is ejected, taking it up again when the ejection failed, and
// the mount points this window ejects itself, which the server handling tells from shares that
// simply vanished.

#include "Commands/Jobs/JobTracker.h"
#include "Commands/Localization.h"
#include "Commands/Workspace/WorkspaceStore.h"

namespace zorvik::commands {

using filekitcore::FSPath;

// The path text without trailing slashes; the root stays "/".
std::string WorkspaceStore::mountKey(std::string_view posix) {
    while (posix.size() > 1 && posix.back() == '/') posix.remove_suffix(1);
    return std::string(posix);
}

bool WorkspaceStore::hasRunningJobs(const FSPath& under) const { return !runningJobIDs(under).empty(); }

void WorkspaceStore::confirmEject(std::string volumeName, std::function<void(bool)> answer) {
    if (!services_.presenter) return answer(false);
    ConfirmRequest request{localized("Auf diesem Datenträger läuft noch ein Auftrag. Trotzdem auswerfen?"),
                           std::move(volumeName), true, std::nullopt, false};
    services_.presenter->confirm(request, std::move(answer));
}

void WorkspaceStore::releaseVolume(const FSPath& root) {
    left_->releaseVolume(root);
    right_->releaseVolume(root);
}

void WorkspaceStore::reacquireVolume(const FSPath& root) {
    left_->volumeChanged(root);
    right_->volumeChanged(root);
}

void WorkspaceStore::noteOwnEject(const FSPath& mountPoint) { ownEjects.insert(mountKey(mountPoint.posix())); }

void WorkspaceStore::forgetOwnEject(const FSPath& mountPoint) { ownEjects.erase(mountKey(mountPoint.posix())); }

bool WorkspaceStore::takeOwnEject(std::string_view mountPoint) { return ownEjects.erase(mountKey(mountPoint)) > 0; }

}  // namespace zorvik::commands
