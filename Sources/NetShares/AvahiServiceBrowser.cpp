#include "NetShares/ServiceBrowsing.h"

#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileKitCore/Text/UnicodeText.h"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/error.h>
#include <avahi-common/thread-watch.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <tuple>

namespace zorvik::netshares {

std::string BrowsedService::fullName(std::string_view name, std::string_view type, std::string_view domain) {
    while (!domain.empty() && domain.back() == '.') domain.remove_suffix(1);
    std::string full = std::string(name) + "." + std::string(type);
    if (!domain.empty()) full += "." + std::string(domain) + ".";
    return full;
}

std::string BrowsedService::suggestedHost() const {
    const auto isPlain = [](char32_t c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    };
    const auto points = filekitcore::unicode::codePoints(name);
    if (name.empty()) return name;
    if (!points) {
        // Bytes that are not UTF-8: only their ASCII part can make a host name.
        std::string host;
        for (const char c : name) {
            if (c == ' ') host.push_back('-');
            else if (isPlain(static_cast<unsigned char>(c))) host.push_back(c);
        }
        return host.empty() ? name : host + ".local";
    }
    if (std::all_of(points->begin(), points->end(), [&](char32_t c) { return isPlain(c) || c == '.'; })) return name;
    std::string host;
    for (const char32_t c : *points) {
        if (c == U' ') host.push_back('-');
        else if (isPlain(c)) host.push_back(static_cast<char>(c));
    }
    return host.empty() ? name : host + ".local";
}

// The state the main thread owns; posted work finds it through a weak reference.
struct AvahiServiceBrowser::Core {
    std::uint64_t generation = 0;
    std::map<std::string, std::vector<BrowsedService>> perType;
    OnChange onChange;
    OnIssue onIssue;
};

// One start's Avahi objects. Its callbacks run on the poll's thread; the sets are guarded by
// our own mutex.
struct AvahiServiceBrowser::Session {
    using Key = std::tuple<AvahiIfIndex, AvahiProtocol, std::string, std::string, std::string>;
    struct PerType {
        Session* session = nullptr;
        std::string type;
        std::set<Key> entries;
    };

    filekitcore::MainQueue& mainQueue;
    std::weak_ptr<Core> core;
    std::uint64_t generation;
    std::mutex mutex;
    std::vector<std::unique_ptr<PerType>> types;
    AvahiThreadedPoll* poll = nullptr;
    AvahiClient* client = nullptr;
    std::vector<::AvahiServiceBrowser*> browsers;

    Session(filekitcore::MainQueue& queue, std::weak_ptr<Core> c, std::uint64_t g) : mainQueue(queue), core(std::move(c)), generation(g) {}

    ~Session() {
        if (poll) avahi_threaded_poll_stop(poll);
        for (auto* browser : browsers) avahi_service_browser_free(browser);
        if (client) avahi_client_free(client);
        if (poll) avahi_threaded_poll_free(poll);
    }

    void postIssue() {
        mainQueue.post([weak = core, g = generation] {
            const auto self = weak.lock();
            if (!self || self->generation != g || !self->onIssue) return;
            self->onIssue(ServiceBrowseIssue::failed);
        });
    }

    void postList(const PerType& perType) {
        std::vector<BrowsedService> list;
        {
            std::set<std::tuple<std::string, std::string, std::string>> seen;
            for (const auto& [interface, protocol, name, type, domain] : perType.entries) {
                if (seen.emplace(name, type, domain).second) list.push_back({name, type, domain});
            }
        }
        mainQueue.post([weak = core, g = generation, type = perType.type, list = std::move(list)]() mutable {
            const auto self = weak.lock();
            if (!self) return;
            receiveInto(*self, std::move(list), type, g);
        });
    }

    static void receiveInto(Core& core, std::vector<BrowsedService> services, const std::string& type, std::uint64_t g) {
        if (g != core.generation) return;
        core.perType[type] = std::move(services);
        if (!core.onChange) return;
        std::vector<std::pair<std::string, BrowsedService>> keyed;
        for (const auto& [_, list] : core.perType) {
            for (const auto& service : list) keyed.emplace_back(service.fullName(), service);
        }
        std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<BrowsedService> merged;
        merged.reserve(keyed.size());
        for (auto& [_, service] : keyed) merged.push_back(std::move(service));
        core.onChange(merged);
    }

    static void clientChanged(AvahiClient*, AvahiClientState state, void* data) {
        if (state == AVAHI_CLIENT_FAILURE) static_cast<Session*>(data)->postIssue();
    }

    static void browsed(::AvahiServiceBrowser*, AvahiIfIndex interface, AvahiProtocol protocol, AvahiBrowserEvent event,
                        const char* name, const char* type, const char* domain, AvahiLookupResultFlags, void* data) {
        auto* perType = static_cast<PerType*>(data);
        Session& session = *perType->session;
        switch (event) {
            case AVAHI_BROWSER_NEW:
            case AVAHI_BROWSER_REMOVE: {
                Key key{interface, protocol, name ? name : "", type ? type : "", domain ? domain : ""};
                std::lock_guard lock(session.mutex);
                if (event == AVAHI_BROWSER_NEW) {
                    perType->entries.insert(std::move(key));
                } else {
                    perType->entries.erase(key);
                }
                session.postList(*perType);
                break;
            }
            case AVAHI_BROWSER_FAILURE: session.postIssue(); break;
            case AVAHI_BROWSER_ALL_FOR_NOW:
            case AVAHI_BROWSER_CACHE_EXHAUSTED: break;
        }
    }
};

AvahiServiceBrowser::AvahiServiceBrowser(filekitcore::MainQueue& mainQueue)
    : mainQueue_(mainQueue), core_(std::make_shared<Core>()) {}

AvahiServiceBrowser::~AvahiServiceBrowser() { stop(); }

void AvahiServiceBrowser::start(const std::vector<std::string>& types, OnChange onChange, OnIssue onIssue) {
    stop();
    core_->onChange = std::move(onChange);
    core_->onIssue = std::move(onIssue);
    if (types.empty()) return;
    auto session = std::make_unique<Session>(mainQueue_, core_, core_->generation);
    session->poll = avahi_threaded_poll_new();
    int error = 0;
    if (session->poll) {
        session->client = avahi_client_new(avahi_threaded_poll_get(session->poll), AvahiClientFlags(0), Session::clientChanged,
                                           session.get(), &error);
    }
    if (!session->client) {
        // No daemon (or no poll): nothing can be browsed.
        session->postIssue();
        session_ = std::move(session);
        return;
    }
    for (const auto& type : types) {
        auto perType = std::make_unique<Session::PerType>();
        perType->session = session.get();
        perType->type = type;
        ::AvahiServiceBrowser* browser = avahi_service_browser_new(session->client, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, type.c_str(),
                                                                   nullptr, AvahiLookupFlags(0), Session::browsed, perType.get());
        if (browser) {
            session->browsers.push_back(browser);
        } else {
            session->postIssue();
        }
        session->types.push_back(std::move(perType));
    }
    avahi_threaded_poll_start(session->poll);
    session_ = std::move(session);
}

void AvahiServiceBrowser::stop() {
    ++core_->generation;
    session_.reset();
    core_->perType.clear();
    core_->onChange = nullptr;
    core_->onIssue = nullptr;
}

void AvahiServiceBrowser::receive(std::vector<BrowsedService> services, const std::string& type, std::uint64_t generation) {
    Session::receiveInto(*core_, std::move(services), type, generation);
}

void AvahiServiceBrowser::report(ServiceBrowseIssue issue, std::uint64_t generation) {
    if (generation == core_->generation && core_->onIssue) core_->onIssue(issue);
}

std::uint64_t AvahiServiceBrowser::generation() const { return core_->generation; }

}  // namespace zorvik::netshares
