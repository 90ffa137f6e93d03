#pragma once
// What reaches the application as paths to show: a batch of URLs becomes navigation orders (the
// first path for the active pane, the second for the other, further ones only counted in the log;
// a folder opens as itself, a file as its folder with the cursor on it). Until start-up has
// finished the orders wait in the buffer. Main thread only.

#include "FileKitCore/Paths/FSPath.h"

#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace zorvik::commands {
class WorkspaceStore;
}  // namespace zorvik::commands

namespace zorvik::appshell {

struct ZvikListPayload;

struct NavigationOrder {
    enum class Side { active, opposite };
    struct Folder {
        filekitcore::FSPath path;
        bool operator==(const Folder&) const = default;
    };
    struct File {
        filekitcore::FSPath parent;
        std::string name;
        bool operator==(const File&) const = default;
    };
    using Target = std::variant<Folder, File>;

    Side side = Side::active;
    Target target;
    bool operator==(const NavigationOrder&) const = default;
};

class OpenRequestBuffer {
public:
    static std::vector<NavigationOrder> orders(const std::vector<std::string>& urls);

    // The orders of one request when ready, else none (they wait in the buffer).
    std::vector<NavigationOrder> receive(const std::vector<std::string>& urls);
    std::vector<NavigationOrder> receiveEach(const std::vector<std::vector<std::string>>& batches);
    // Once, at the end of start-up: the held orders in order of arrival.
    std::vector<NavigationOrder> markReady();

    bool isReady() const { return ready_; }
    const std::vector<NavigationOrder>& pending() const { return pending_; }

private:
    bool ready_ = false;
    std::vector<NavigationOrder> pending_;
};

struct OpenRequestApplier {
    static void apply(const std::vector<NavigationOrder>& orders, commands::WorkspaceStore& workspace);
    // Shows the list in the active pane, or the other one; `done` once it is shown.
    static void apply(const ZvikListPayload& payload, bool otherSide, commands::WorkspaceStore& workspace,
                      std::function<void()> done);
};

}  // namespace zorvik::appshell
