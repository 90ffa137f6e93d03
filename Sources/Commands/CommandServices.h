#pragma once
// The long-lived services a command reaches when it runs, and the three interfaces that keep the
// commands free of windows, system calls and other applications: the dialog presenter, the item
// opener and the volume resolver.
//
// All interface operations are called on the main thread. Those that wait for the user or for
// the system answer through a callback, which runs on the main thread once.

#include "Commands/DialogRequests.h"
#include "Commands/OperationDefaults.h"
#include "Commands/Pane/PaneStoreTypes.h"
#include "FileKitCore/AnyError.h"
#include "FileKitCore/Concurrency/Clock.h"

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zorvik::filekitcore {
class FileSystem;
class LinkResolving;
}  // namespace zorvik::filekitcore

namespace zorvik::fileops {
class FileOperationQueue;
class LeftoverLedger;
struct JobID;
struct JobSummary;
}  // namespace zorvik::fileops

namespace zorvik::commands {

class ArchiveBook;
class ArchiveFileOpening;
class ArchivePasswordPrompting;
class RemoteViewFetch;
class SaveLeftovers;
class SpaceBook;

class DialogPresenter {
public:
    virtual ~DialogPresenter() = default;
    virtual void resolveConflicts(const ConflictRequest& request, std::function<void(ConflictAnswer)> answer) = 0;
    // None when the user cancelled.
    virtual void askName(const NameRequest& request, std::function<void(std::optional<std::string>)> answer) = 0;
    virtual void askPattern(const PatternRequest& request, std::function<void(std::optional<PatternAnswer>)> answer) = 0;
    // True when the user chose to proceed.
    virtual void confirm(const ConfirmRequest& request, std::function<void(bool)> answer) = 0;
    virtual void showSummary(const fileops::JobID& job, const fileops::JobSummary& summary,
                             std::function<void()> shown) = 0;
    virtual void showError(const PresentedError& error, std::function<void()> shown) = 0;
};

// Hands items to other applications and to the system previews; local paths only.
class ItemOpener {
public:
    // An application that can open items: its desktop entry.
    using Application = std::string;

    virtual ~ItemOpener() = default;
    // True when the system accepted the request.
    virtual void open(const filekitcore::FSPath& path, std::function<void(bool)> accepted) = 0;
    // In the default application for plain text, else as open() does.
    virtual void edit(const filekitcore::FSPath& path, std::function<void()> done) = 0;
    virtual void quickLook(const std::vector<filekitcore::FSPath>& paths, std::function<void()> done) = 0;
    // Shows the items selected in the file browser.
    virtual void reveal(const std::vector<filekitcore::FSPath>& paths) = 0;
    virtual std::vector<Application> applications(const filekitcore::FSPath& path) = 0;
    virtual void openWith(const filekitcore::FSPath& path, const Application& application,
                          std::function<void()> done) = 0;
    // The user's pick, none when cancelled.
    virtual void chooseApplication(const filekitcore::FSPath& path,
                                   std::function<void(std::optional<Application>)> chosen) = 0;
};

// The volume facts cannot be determined.
struct VolumeAnswerError final : filekitcore::ErrorOf<VolumeAnswerError> {
    std::string describe() const override { return "volume facts unknown"; }
    bool operator==(const VolumeAnswerError&) const = default;
};

// Facts about the volume under a path.
class VolumeResolver {
public:
    using Answer = std::expected<bool, VolumeAnswerError>;

    virtual ~VolumeResolver() = default;
    // For example "cifs"; "unknown" when the mount cannot be read.
    virtual void fsTypeName(const filekitcore::FSPath& path, std::function<void(std::string)> answer) = 0;
    virtual void watcherStatus(const filekitcore::FSPath& path, std::function<void(WatcherStatus)> answer) = 0;
    // The three below answer false unless a resolver knows better.
    virtual void isReadOnlyShare(const filekitcore::FSPath& path, std::function<void(bool)> answer);
    virtual void isNetworkVolume(const filekitcore::FSPath& path, std::function<void(Answer)> answer);
    virtual void hasNetworkMount(const filekitcore::FSPath& below, std::function<void(Answer)> answer);
    // Whether a path of `below` has a network mount below it or a path of `on` lies on a network
    // volume: true at the first yes, an error at the first unknown. By default the two questions
    // above, path by path; a resolver that can answer the lot from one look at its mounts does so.
    virtual void anyNetwork(std::vector<filekitcore::FSPath> below, std::vector<filekitcore::FSPath> on,
                            std::function<void(Answer)> answer);
};

struct CommandServices {
    std::shared_ptr<filekitcore::FileSystem> fileSystem;
    std::shared_ptr<fileops::FileOperationQueue> queue;
    std::shared_ptr<DialogPresenter> presenter;
    std::shared_ptr<VolumeResolver> volumes;
    std::shared_ptr<ItemOpener> opener;
    OperationDefaults defaults;
    // Whether two paths lie on one volume; none when that cannot be told. Blocking, any thread;
    // absent unless given.
    std::function<std::optional<bool>(const filekitcore::FSPath&, const filekitcore::FSPath&)> volumeAttributor;
    std::shared_ptr<filekitcore::LinkResolving> linkResolver;  // absent unless given
    filekitcore::ClockDuration linkDeadline = std::chrono::seconds(2);
    // Main thread only.
    std::function<void(const std::string&)> writeToPasteboard;
    std::shared_ptr<SaveLeftovers> saveLeftovers;
    std::shared_ptr<ArchiveBook> archives;
    // The password sheet, once the window has wired it; none before.
    std::weak_ptr<ArchivePasswordPrompting> archivePasswordPrompter;
    // Opens whole archive files that lie on servers or inside archives; absent until staging is wired.
    std::shared_ptr<ArchiveFileOpening> archiveFileOpening;
    // Whole local copies of server files for opening; absent until the view-copy cache fetches.
    std::shared_ptr<RemoteViewFetch> remoteViewFetch;
    std::shared_ptr<fileops::LeftoverLedger> leftovers;  // absent unless given
    std::shared_ptr<SpaceBook> spaceBook;
};

}  // namespace zorvik::commands
