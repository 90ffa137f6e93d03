#pragma once
// Hands local items to the desktop's other applications through GIO: open with the content
// type's default application, edit with the default application for plain text, show in the file
// manager, list the applications for a file, open with a chosen one, and let the user choose.
// Paths on servers and inside archives are ignored.
//
// The opener never executes a file: a file whose content type can be run (programs, scripts,
// desktop launchers) is opened as text with the plain-text application, and without one not at all.
// Content types are read on a worker (they may read the file); answers come back on the main queue.

#include "Commands/CommandServices.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QDialog;

namespace zorvik::filekitcore {
class MainQueue;
class WorkerPool;
}  // namespace zorvik::filekitcore

namespace zorvik::app {

class WorkspaceOpener final : public commands::ItemOpener {
public:
    // Asks the file manager to show the items (file URIs) selected; `shown` runs on the main
    // thread with whether it accepted.
    using ShowItems = std::function<void(const std::vector<std::string>& uris, std::function<void(bool)> shown)>;
    using QuickLookHandler = std::function<void(const std::vector<filekitcore::FSPath>&)>;

    // `mainQueue` and `workers` must outlive every answer. Without `showItems` the file manager
    // is asked on the user's session bus.
    WorkspaceOpener(filekitcore::MainQueue& mainQueue, filekitcore::WorkerPool& workers, ShowItems showItems = {});
    ~WorkspaceOpener() override;

    // org.freedesktop.FileManager1.ShowItems on the named Qt bus connection; the session bus
    // when the name is empty.
    static ShowItems fileManagerOnBus(const std::string& connectionName = {});

    void setQuickLookHandler(QuickLookHandler handler) { quickLookHandler_ = std::move(handler); }

    void open(const filekitcore::FSPath& path, std::function<void(bool)> accepted) override;
    void edit(const filekitcore::FSPath& path, std::function<void()> done) override;
    void quickLook(const std::vector<filekitcore::FSPath>& paths, std::function<void()> done) override;
    void reveal(const std::vector<filekitcore::FSPath>& paths) override;
    std::vector<Application> applications(const filekitcore::FSPath& path) override;
    void openWith(const filekitcore::FSPath& path, const Application& application, std::function<void()> done) override;
    void chooseApplication(const filekitcore::FSPath& path,
                           std::function<void(std::optional<Application>)> chosen) override;

    // The chooser dialog while it is open (for tests); none otherwise.
    QDialog* openChooser() const;

    // Whether a file of the content type can be run as a program.
    static bool isRunnableType(const std::string& contentType);

private:
    filekitcore::MainQueue& mainQueue_;
    filekitcore::WorkerPool& workers_;
    ShowItems showItems_;
    QuickLookHandler quickLookHandler_;
    struct Chooser;
    std::unique_ptr<Chooser> chooser_;
};

}  // namespace zorvik::app
