#pragma once
// Finding the SMB and SFTP servers that announce themselves on the local network.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::filekitcore {
class MainQueue;
}

namespace zorvik::netshares {

struct BrowsedService {
    std::string name;    // the announced instance name: any characters
    std::string type;    // "_smb._tcp"
    std::string domain;  // "local." as a rule

    // "<name>.<type>.<domain>." with the domain's trailing dots gone, or "<name>.<type>" without a domain.
    static std::string fullName(std::string_view name, std::string_view type, std::string_view domain);
    std::string fullName() const { return fullName(name, type, domain); }
    bool isSMB() const { return type.starts_with("_smb."); }
    // A host name to connect to: the name itself when it is made of ASCII letters, digits, "-",
    // "_" and "."; else its spaces as "-", its ASCII letters, digits, "-" and "_" kept, the rest
    // dropped, and ".local" added (the name itself when nothing is left). Not checked further:
    // whoever uses it as a host checks it.
    std::string suggestedHost() const;

    auto operator<=>(const BrowsedService&) const = default;
};

enum class ServiceBrowseIssue : std::uint8_t { localNetworkDenied, failed };

class ServiceBrowsing {
public:
    using OnChange = std::function<void(const std::vector<BrowsedService>&)>;
    using OnIssue = std::function<void(ServiceBrowseIssue)>;
    virtual ~ServiceBrowsing() = default;
    // Main thread. Replaces an earlier start completely; both callbacks run on the main thread.
    virtual void start(const std::vector<std::string>& types, OnChange onChange, OnIssue onIssue) = 0;
    // Main thread. No callback of an earlier start runs afterwards.
    virtual void stop() = 0;
};

// Browses through the Avahi daemon, one browser per type, on a threaded poll of its own. Each
// change of a type's set sends that type's full list to the main queue with the generation of
// its start. No daemon, or a failing client or browser, is the issue `failed`.
class AvahiServiceBrowser final : public ServiceBrowsing {
public:
    explicit AvahiServiceBrowser(filekitcore::MainQueue& mainQueue);
    ~AvahiServiceBrowser() override;

    void start(const std::vector<std::string>& types, OnChange onChange, OnIssue onIssue) override;
    void stop() override;

    // Main thread: one type's full list from the start of `generation`. A list of an older
    // start is dropped; else it replaces the type's list and the merged list, sorted by full
    // name, goes to onChange.
    void receive(std::vector<BrowsedService> services, const std::string& type, std::uint64_t generation);
    // Main thread: an issue of the start of `generation`.
    void report(ServiceBrowseIssue issue, std::uint64_t generation);
    std::uint64_t generation() const;

    struct Core;
    struct Session;

private:
    filekitcore::MainQueue& mainQueue_;
    std::shared_ptr<Core> core_;
    std::unique_ptr<Session> session_;
};

}  // namespace zorvik::netshares
