#pragma once
// Keeps a main window's titles in step with the location of the active pane: the short title (the
// folder's last name, the volume's name at a volume's root, the archive's file, the kind of result
// list) and the location line ("/home/ana", "ana@host:/srv", "/tmp/a.zip › docs",
// "Suchergebnis: /home/ana"), which the window's title line shows after the product name.
//
// It wakes on every change of the active side or of either pane's state, one turn of the main
// queue later, and writes only when the active location changed. The volume's name is looked up
// off the main thread; an answer that arrives after the user has moved on (even back to the same
// folder) is dropped by the location-change count. Main thread only.

#include "Commands/FSLocation.h"
#include "Commands/Pane/SearchResultsSnapshot.h"
#include "FileKitCore/Concurrency/Observable.h"
#include "FileKitCore/Remote/RemoteConnection.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zorvik::commands {
class WorkspaceStore;
}
namespace zorvik::filekitcore {
class WorkerPool;
}

namespace zorvik::appshell {

// Where the binder writes.
struct WindowTitleTarget {
    // Receives the short title as its icon text.
    QPointer<QWidget> window;
    // The main window's location line and how to set it; both empty for a window without one,
    // which then receives the short title alone.
    std::function<std::string()> titleLocation;
    std::function<void(const std::string&)> setTitleLocation;
};

class WindowTitleBinder : public std::enable_shared_from_this<WindowTitleBinder> {
public:
    using FSPath = filekitcore::FSPath;
    using RemoteLabel = filekitcore::RemoteLabel;
    using Origin = commands::SearchResultsSnapshot::Origin;

    // The name of the local volume mounted exactly at the path, or none; blocking, run off the
    // main thread.
    using VolumeNameLookup = std::function<std::optional<std::string>(const FSPath&)>;
    // The label of an SFTP endpoint's connection, or none; main thread.
    using RemoteLabelLookup = std::function<std::optional<RemoteLabel>(const filekitcore::FSEndpoint&)>;

    // Applies the titles once at once, then follows the workspace. Volume names are looked up on
    // `lookups` (the workspace's workers when null), which must outlive the binder.
    static std::shared_ptr<WindowTitleBinder> make(std::shared_ptr<commands::WorkspaceStore> workspace,
                                                   WindowTitleTarget target, VolumeNameLookup volumeName,
                                                   RemoteLabelLookup remoteLabel,
                                                   filekitcore::WorkerPool* lookups = nullptr);
    ~WindowTitleBinder();
    WindowTitleBinder(const WindowTitleBinder&) = delete;
    WindowTitleBinder& operator=(const WindowTitleBinder&) = delete;

    const std::optional<commands::FSLocation>& lastLocation() const { return lastLocation_; }
    // The number of location changes applied so far.
    std::int64_t generation() const { return generation_; }

    // --- Title rules ---------------------------------------------------------------------------
    // A path's last component, "/" for a root.
    static std::string lastName(const FSPath& path);
    // For an archive path whose archive file is known: the file's last name at the archive's root,
    // else the folder's last component, " — " and the file's last name; else the last name.
    static std::string title(const FSPath& path, const std::optional<FSPath>& archiveOrigin);
    // The account form on an SFTP endpoint with a label; the archive file's path, then " › " and
    // the inner folder, for an archive whose file is known; else the POSIX form.
    static std::string titleLocation(const FSPath& path, const std::optional<FSPath>& archiveOrigin,
                                     const std::optional<RemoteLabel>& label);
    static std::string titleLocation(const FSPath& path, const std::optional<RemoteLabel>& label);
    // "Suchergebnis", "Vergleich" or "Terminal".
    static std::string resultsTitle(const Origin& origin);
    // The same followed by ": " and the root's location text.
    static std::string resultsTitleLocation(const FSPath& root, const std::optional<RemoteLabel>& label,
                                            const Origin& origin);

private:
    WindowTitleBinder(std::shared_ptr<commands::WorkspaceStore> workspace, WindowTitleTarget target,
                      VolumeNameLookup volumeName, RemoteLabelLookup remoteLabel, filekitcore::WorkerPool* lookups);

    void observe();
    void scheduleApply();
    void apply();
    void writeShortTitle(const std::string& title);
    void writeLocation(const std::string& location);
    std::optional<RemoteLabel> labelFor(const FSPath& path) const;
    void lookUpVolumeName(const FSPath& path, std::int64_t generation);
    void applyVolumeName(const std::string& name, const FSPath& path, std::int64_t generation);

    std::shared_ptr<commands::WorkspaceStore> workspace_;
    WindowTitleTarget target_;
    VolumeNameLookup volumeName_;
    RemoteLabelLookup remoteLabel_;
    filekitcore::WorkerPool* lookups_;
    std::optional<commands::FSLocation> lastLocation_;
    std::int64_t generation_ = 0;
    bool applyPending_ = false;
    filekitcore::Subscription sideWatch_;
    filekitcore::Subscription leftWatch_;
    filekitcore::Subscription rightWatch_;
};

}  // namespace zorvik::appshell
