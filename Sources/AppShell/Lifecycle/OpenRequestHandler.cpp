#include "AppShell/Lifecycle/OpenRequestHandler.h"

#include "AppShell/Lifecycle/ListInbox.h"
#include "Commands/CommandServices.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileKitCore/Concurrency/WorkerPool.h"
#include "AppShell/Lifecycle/OpenLog.h"
#include "Platform/Log.h"

#include <algorithm>
#include <thread>

namespace zorvik::appshell {

std::shared_ptr<OpenRequestHandler> OpenRequestHandler::make(Environment environment) {
    return std::shared_ptr<OpenRequestHandler>(new OpenRequestHandler(std::move(environment)));
}

void OpenRequestHandler::open(std::vector<std::string> urls) {
    if (std::ranges::any_of(urls, [](const std::string& url) { return ZorvikURL::isZorvikURL(url); }))
        return openZorvikURLs(std::move(urls));
    applyNow(buffer_.receive(urls));
}

void OpenRequestHandler::applyNow(const std::vector<NavigationOrder>& orders) {
    if (orders.empty()) return;
    const auto workspace = environment_.workspace();
    if (!workspace) return;
    OpenRequestApplier::apply(orders, *workspace);
    environment_.bringForward();
}

void OpenRequestHandler::markReady() {
    applyNow(buffer_.markReady());
    for (auto& waiter : std::exchange(readyWaiters_, {})) waiter();
}

void OpenRequestHandler::whenReady(std::function<void()> then) {
    if (buffer_.isReady()) return then();
    // Whichever comes first, start-up's end or the time limit, runs `then`; the other finds it gone.
    auto once = std::make_shared<std::function<void()>>(std::move(then));
    auto fire = [once] {
        if (auto call = std::exchange(*once, nullptr)) call();
    };
    readyWaiters_.push_back(fire);
    std::weak_ptr<OpenRequestHandler> weak = weak_from_this();
    environment_.workers->submit([clock = environment_.clock, queue = environment_.mainQueue, fire, weak] {
        if (!clock->sleepFor(readyWait, std::stop_token())) return;
        queue->post([fire, weak] {
            if (weak.lock()) fire();
        });
    });
}

void OpenRequestHandler::openZorvikURLs(std::vector<std::string> urls) {
    std::vector<ZorvikURL::ListRequest> lists;
    for (const auto& url : urls)
        if (auto request = ZorvikURL::listRequest(url)) lists.push_back(std::move(*request));
    openLists(std::move(lists));

    std::weak_ptr<OpenRequestHandler> weak = weak_from_this();
    environment_.workers->submit([urls = std::move(urls), kind = environment_.kind, queue = environment_.mainQueue,
                                  weak] {
        auto resolution = ZorvikURL::resolve(urls, kind);
        queue->post([resolution = std::move(resolution), weak] {
            auto self = weak.lock();
            if (!self) return;
            self->applyNow(self->buffer_.receive(resolution.urls));
            if (resolution.missing.empty()) return;
            self->whenReady([weak, missing = resolution.missing] {
                auto self = weak.lock();
                if (!self) return;
                // One sheet per missing path, one after the other; the presenter queues them.
                if (const auto presenter = self->environment_.presenter())
                    for (const auto& path : missing)
                        presenter->showError(commands::PresentedError{ZorvikURL::missingMessage(path), std::nullopt,
                                                                      std::nullopt, std::nullopt},
                                             [] {});
            });
        });
    });
}

void OpenRequestHandler::openLists(std::vector<ZorvikURL::ListRequest> requests) {
    if (requests.empty()) return;
    auto shared = std::make_shared<std::vector<ZorvikURL::ListRequest>>(std::move(requests));
    std::weak_ptr<OpenRequestHandler> weak = weak_from_this();
    whenReady([weak, shared] {
        if (auto self = weak.lock()) self->takeLists(shared, 0);
    });
}

void OpenRequestHandler::takeLists(std::shared_ptr<std::vector<ZorvikURL::ListRequest>> requests, std::size_t index) {
    if (index >= requests->size() || !environment_.workspace()) return;
    const auto request = (*requests)[index];
    std::weak_ptr<OpenRequestHandler> weak = weak_from_this();
    environment_.workers->submit([request, requests, index, weak, queue = environment_.mainQueue,
                                  folder = environment_.listFolder ? environment_.listFolder() : ListInbox::defaultFolder(),
                                  owner = environment_.owner] {
        auto taken = folder ? ListInbox::takeNow(request.id, *folder, owner)
                            : std::unexpected(ListInbox::Failure{ListInbox::Failure::Kind::notFound, {}});
        queue->post([taken = std::move(taken), request, requests, index, weak] {
            auto self = weak.lock();
            if (!self) return;
            const auto workspace = self->environment_.workspace();
            if (!workspace) return;
            if (!taken) {
                openLog.info("zorvik://list ohne lesbare Datei verworfen");
                return self->takeLists(requests, index + 1);
            }
            OpenRequestApplier::apply(*taken, request.otherSide, *workspace, [weak, requests, index] {
                auto self = weak.lock();
                if (!self) return;
                self->environment_.bringForward();
                self->takeLists(requests, index + 1);
            });
        });
    });
}

}  // namespace zorvik::appshell
