#pragma once
// Every path from outside enters here: file URLs become navigation orders for the panes (held in
// the buffer until start-up has finished), zorvik://open URLs are resolved away from the main
// thread and a path that does not exist gets an error sheet, zorvik://list URLs take the list
// from the inbox and show it in a pane. Nothing from a request is ever run.
//
// Main thread only; the checks on the disk run on the workers and come back through the queue.

#include "AppShell/Lifecycle/OpenRequestBuffer.h"
#include "AppShell/Lifecycle/ZorvikURL.h"

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zorvik::filekitcore {
class Clock;
class MainQueue;
class WorkerPool;
}  // namespace zorvik::filekitcore

namespace zorvik::commands {
class DialogPresenter;
class WorkspaceStore;
}  // namespace zorvik::commands

namespace zorvik::appshell {

class OpenRequestHandler : public std::enable_shared_from_this<OpenRequestHandler> {
public:
    // How long list takes and missing-path sheets wait for the end of start-up.
    static constexpr std::chrono::seconds readyWait{10};

    struct Environment {
        filekitcore::MainQueue* mainQueue = nullptr;  // required, outlives the handler
        filekitcore::WorkerPool* workers = nullptr;   // required, outlives the handler
        filekitcore::Clock* clock = nullptr;          // required, outlives the handler
        std::function<std::shared_ptr<commands::WorkspaceStore>()> workspace = [] { return nullptr; };
        std::function<std::shared_ptr<commands::DialogPresenter>()> presenter = [] { return nullptr; };
        std::function<void()> bringForward = [] {};
        std::function<std::optional<std::filesystem::path>()> listFolder;
        uid_t owner = 0;
        std::function<ZorvikURL::PathKind(const std::string&)> kind = &ZorvikURL::liveKind;
    };

    static std::shared_ptr<OpenRequestHandler> make(Environment environment);

    // The URLs of one request.
    void open(std::vector<std::string> urls);
    // The end of start-up: applies what waited and releases the waiting list takes and sheets.
    void markReady();
    const OpenRequestBuffer& buffer() const { return buffer_; }

private:
    explicit OpenRequestHandler(Environment environment) : environment_(std::move(environment)) {}
    void applyNow(const std::vector<NavigationOrder>& orders);
    void openZorvikURLs(std::vector<std::string> urls);
    void openLists(std::vector<ZorvikURL::ListRequest> requests);
    void takeLists(std::shared_ptr<std::vector<ZorvikURL::ListRequest>> requests, std::size_t index);
    // Runs `then` once start-up has finished, or after readyWait on the clock, whichever is first.
    void whenReady(std::function<void()> then);

    Environment environment_;
    OpenRequestBuffer buffer_;
    std::vector<std::function<void()>> readyWaiters_;
};

}  // namespace zorvik::appshell
