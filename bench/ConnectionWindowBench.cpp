// The connection window's list filter while the user types: 200 saved profiles with 50 places each
// (10,000 rows), 10 recent addresses and 512 ssh aliases; the time to recompute every section after
// each of ten typed characters. Aim: at most 10 ms per keystroke.
//   ConnectionWindowBench

#include "BenchSupport.h"

#include "AppShell/Connect/Servers/ServerCatalog.h"
#include "AppShell/Connect/Window/ConnectionWindowModel.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "NetShares/ServiceBrowsing.h"
#include "NetShares/ShareListing.h"
#include "Platform/UserDefaults.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

using namespace zorvik;

namespace {

class Connections final : public remotefs::ConnectionControlling {
public:
    std::vector<remotefs::ConnectionProfile> list;
    std::vector<std::string> aliases;
    const std::vector<filekitcore::ConnectionSummary>& connections() const override { return none_; }
    filekitcore::Subscription observeConnections(ConnectionsHandler) override { return {}; }
    const std::vector<remotefs::ConnectionProfile>& profiles() const override { return list; }
    filekitcore::Subscription observeProfiles(ProfilesHandler) override { return {}; }
    remotefs::OperationHandle connect(const remotefs::ConnectRequest&, ConnectDone) override { return {}; }
    void disconnect(const filekitcore::SFTPConnectionID&, ErrorDone done) override { done({}); }
    remotefs::OperationHandle reconnect(const filekitcore::SFTPConnectionID&, ConnectDone) override { return {}; }
    remotefs::OperationHandle resolveTarget(const remotefs::ConnectRequest&, TargetDone) override { return {}; }
    void sshConfigHosts(std::function<void(remotefs::SSHConfigHostList)> done) override {
        remotefs::SSHConfigHostList hosts;
        for (const auto& alias : aliases) hosts.hosts.push_back({alias, std::nullopt});
        done(hosts);
    }
    void checkServerFolder(const std::string&, const filekitcore::Uuid&,
                           std::function<void(filekitcore::ServerFolderCheck)> done) override {
        done(filekitcore::ServerFolderCheck::unknown);
    }
    void saveProfile(const remotefs::ConnectionProfile&, ErrorDone done) override { done({}); }
    void deleteProfile(const filekitcore::Uuid&, ErrorDone done) override { done({}); }
    void removeSavedPassword(const filekitcore::Uuid&, RemoveDone done) override { done(remotefs::RemoveOutcome::nothingThere); }
    bool isHeldByQuickConnection(const remotefs::KeychainAccount&) const override { return false; }
    bool hasUnknownPasswordOwner(const remotefs::KeychainAccount&) const override { return false; }
    bool isHeldByOtherEdition(const remotefs::KeychainAccount&) const override { return false; }
    void removeSavedPasswordForAddress(const remotefs::QuickConnectAddress&, RemoveDone done) override {
        done(remotefs::RemoveOutcome::nothingThere);
    }

private:
    std::vector<filekitcore::ConnectionSummary> none_;
};

class NoBrowser final : public netshares::ServiceBrowsing {
public:
    void start(const std::vector<std::string>&, OnChange, OnIssue) override {}
    void stop() override {}
};

class NoLister final : public netshares::ShareListing {
public:
    std::optional<std::vector<std::string>> shares(const std::string&, const std::string&) override { return std::nullopt; }
};

}  // namespace

int main() {
    auto defaults = platform::UserDefaults::inMemory();
    filekitcore::ManualMainQueue queue;
    appshell::ServerCatalog::Services services;
    services.browser = std::make_shared<NoBrowser>();
    services.shareLister = std::make_shared<NoLister>();
    services.mounts = [] { return std::vector<netshares::MountedShare>{}; };
    services.resolver = [](const std::string& host) { return std::set<std::string>{host}; };
    services.knownHosts = [] { return std::vector<remotefs::KnownHostSuggestion>{}; };
    auto catalog = appshell::ServerCatalog::make(defaults, std::move(services), nullptr, queue, [](std::function<void()> job) { job(); });

    Connections connections;
    const char* words[] = {"Produktion", "Büro", "Archiv", "Kunde", "Sicherung", "Straße", "Entwicklung", "Medien"};
    for (int i = 0; i < 200; ++i) {
        remotefs::ConnectionProfile profile;
        profile.id = filekitcore::Uuid::random();
        profile.name = std::string(words[i % 8]) + " Server " + std::to_string(i);
        profile.host = "host" + std::to_string(i) + ".example.org";
        profile.user = "user" + std::to_string(i % 17);
        std::vector<remotefs::ServerPlace> places;
        for (int p = 0; p < 50; ++p) {
            places.emplace_back(filekitcore::Uuid::random(), std::string(words[(i + p) % 8]) + " Ort " + std::to_string(p),
                                std::nullopt, "/srv/" + std::to_string(p));
        }
        catalog->placeStore().setPlaces(places, profile.id);
        connections.list.push_back(std::move(profile));
    }
    catalog->bumpPlacesRevision();
    std::vector<remotefs::RecentServerAddress> recents;
    for (int i = 0; i < 10; ++i) {
        recents.push_back({remotefs::ServerKind::sftp, "recent" + std::to_string(i) + ".example.org", std::string("me"),
                           std::nullopt, std::nullopt});
    }
    catalog->setRecents(recents);
    for (int i = 0; i < 512; ++i) connections.aliases.push_back("alias-" + std::string(words[i % 8]) + "-" + std::to_string(i));

    appshell::ConnectionWindowModel model(connections, "/home/bench", [](const std::string&) { return true; }, queue, catalog);
    bool loaded = false;
    model.load([&] { loaded = true; });
    while (!loaded && queue.drain() > 0) {
    }

    auto allRows = [&] {
        return model.profileRows().size() + model.recentRows().size() + model.aliasRows().size() + model.networkRows().size();
    };
    std::size_t rows = allRows();  // the first pass folds every text once
    const std::string typed = "produktion";
    std::vector<double> perKey;
    std::size_t lastCount = 0;
    for (int round = 0; round < 5; ++round) {
        for (std::size_t n = 1; n <= typed.size(); ++n) {
            model.setAddress(typed.substr(0, n));
            double seconds = bench::secondsOf([&] { lastCount = allRows(); });
            if (round == 0) {
                perKey.push_back(seconds);
            } else {
                perKey[n - 1] = std::min(perKey[n - 1], seconds);
            }
        }
        model.setAddress("");
    }
    double worst = *std::ranges::max_element(perKey);
    double total = 0;
    for (double s : perKey) total += s;
    std::printf("connection window filter: %zu rows unfiltered, %zu after \"%s\"\n", rows, lastCount, typed.c_str());
    std::printf("%-40s %8.3f ms   worst %8.3f ms   aim 10 ms   %s\n", "re-filter per keystroke (mean)",
                total / perKey.size() * 1000, worst * 1000, worst <= 0.010 ? "met" : "MISSED");
    return 0;
}
