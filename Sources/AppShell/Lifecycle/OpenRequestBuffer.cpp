#include "AppShell/Lifecycle/OpenRequestBuffer.h"

#include "AppShell/Lifecycle/ListInbox.h"
#include "AppShell/Lifecycle/ZorvikURL.h"
#include "Commands/Pane/PaneStore.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "Platform/InstanceSocket/InstanceFrame.h"
#include "AppShell/Lifecycle/OpenLog.h"
#include "Platform/Log.h"

#include <algorithm>
#include <cctype>

namespace zorvik::appshell {

namespace {


bool hasFileScheme(std::string_view url) {
    if (url.size() < 5) return false;
    std::string scheme(url.substr(0, 5));
    std::ranges::transform(scheme, scheme.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return scheme == "file:";
}

}  // namespace

std::vector<NavigationOrder> OpenRequestBuffer::orders(const std::vector<std::string>& urls) {
    std::vector<std::string> kept;
    for (const auto& url : urls) {
        if (ZorvikURL::isZorvikURL(url)) {
            if (auto file = ZorvikURL::fileURL(url)) kept.push_back(std::move(*file));
        } else if (hasFileScheme(url)) {
            kept.push_back(url);
        }
    }
    if (kept.size() < urls.size())
        openLog.info("Oeffnen-Anfrage: {} URL(s) ohne Datei-Schema verworfen", platform::Public(urls.size() - kept.size()));
    if (kept.size() > 2) {
        openLog.info("Oeffnen-Anfrage: {} weitere Pfade nur protokolliert", platform::Public(kept.size() - 2));
        kept.resize(2);
    }
    std::vector<NavigationOrder> result;
    for (std::size_t i = 0; i < kept.size(); ++i) {
        // A file URL whose bytes do not decode (a bad escape) carries no path.
        const auto decoded = platform::pathOfFileURL(kept[i]);
        if (!decoded) continue;
        const auto side = i == 0 ? NavigationOrder::Side::active : NavigationOrder::Side::opposite;
        const bool folder = decoded->ends_with('/');
        const auto path = filekitcore::FSPath::local(*decoded);
        const auto parent = path.parent();
        const auto name = path.lastComponent();
        if (folder || !parent || !name)
            result.push_back({side, NavigationOrder::Folder{path}});
        else
            result.push_back({side, NavigationOrder::File{*parent, *name}});
    }
    return result;
}

std::vector<NavigationOrder> OpenRequestBuffer::receive(const std::vector<std::string>& urls) {
    auto made = orders(urls);
    if (ready_) return made;
    pending_.insert(pending_.end(), made.begin(), made.end());
    return {};
}

std::vector<NavigationOrder> OpenRequestBuffer::receiveEach(const std::vector<std::vector<std::string>>& batches) {
    std::vector<NavigationOrder> result;
    for (const auto& batch : batches) {
        auto made = receive(batch);
        result.insert(result.end(), made.begin(), made.end());
    }
    return result;
}

std::vector<NavigationOrder> OpenRequestBuffer::markReady() {
    ready_ = true;
    return std::exchange(pending_, {});
}

void OpenRequestApplier::apply(const std::vector<NavigationOrder>& orders, commands::WorkspaceStore& workspace) {
    for (const auto& order : orders) {
        auto& pane = order.side == NavigationOrder::Side::opposite ? workspace.target() : workspace.source();
        if (const auto* file = std::get_if<NavigationOrder::File>(&order.target))
            pane.navigate(file->parent, file->name);
        else
            pane.navigate(std::get<NavigationOrder::Folder>(order.target).path);
    }
}

void OpenRequestApplier::apply(const ZvikListPayload& payload, bool otherSide, commands::WorkspaceStore& workspace,
                               std::function<void()> done) {
    auto& pane = otherSide ? workspace.target() : workspace.source();
    pane.presentTerminalList(payload.paths, payload.truncated, payload.invalid, std::move(done));
}

}  // namespace zorvik::appshell
