// The connection window model over the real connection manager: its ssh aliases and its strict
// `ssh -G` lookup of the effective line, against an ssh configuration of the test's own.

#include "AppShell/Connect/Servers/ServerCatalog.h"
#include "Support/BuildPaths.h"
#include "AppShell/Connect/Window/ConnectionWindowModel.h"
#include "AppShell/Connect/Window/WindowTesting.h"
#include "RemoteFS/Connections/Manager/ConnectionManager.h"
#include "RemoteFS/Connections/Manager/ConnectionManagerSeams.h"
#include "RemoteFS/Passwords/InMemoryPasswordStore.h"

#include <fstream>

namespace zorvik::appshell {
namespace ZORVIK_UNITY_ID {

using Row = ConnectionWindowModel::Row;

TEST(ConnectionWindowWithTheRealManager, SelectingAnAliasShowsWhatSshWillConnectTo) {
    if (::access("/usr/bin/ssh", X_OK) != 0) GTEST_SKIP() << "no ssh client";
    platform::testing::TempFolder temp;
    const auto config = temp.path() / "ssh_config";
    std::ofstream(config) << "Host work\n  HostName 127.0.0.1\n  User alice\n  Port 2222\n\nHost other\n  HostName 127.0.0.2\n";
    auto defaults = *platform::UserDefaults::open(temp.path() / "defaults.json");
    filekitcore::ManualMainQueue queue;
    auto passwords = remotefs::SavedPasswords::make(std::make_shared<remotefs::InMemoryPasswordStore>(),
                                                    remotefs::KeychainOwners(&defaults), queue);
    auto seams = remotefs::ConnectionManagerSeams::production(ZVIK_ASKPASS_PROGRAM, temp.path().string());
    seams.environment = [] { return remotefs::ConnectionManagerSeams::Environment{{"PATH", "/usr/bin:/bin"}}; };
    remotefs::SSHClientIsolation isolation;
    isolation.configFile = config.string();
    isolation.userKnownHostsFile = (temp.path() / "known_hosts").string();
    auto manager = remotefs::ConnectionManager::make({
        .store = remotefs::ConnectionStore(defaults, "connectionProfiles"),
        .passwords = passwords,
        .presenter = nullptr,
        .transports = {},
        .askpassHelper = ZVIK_ASKPASS_PROGRAM,
        .sshConfigPath = config.string(),
        .isolation = isolation,
        .home = temp.path().string(),
        .mainQueue = &queue,
        .seams = std::move(seams),
    });

    auto browser = std::make_shared<testing::FakeBrowser>();
    ServerCatalog::Services services;
    services.browser = browser;
    services.shareLister = std::make_shared<testing::FakeLister>();
    services.mounts = [] { return std::vector<netshares::MountedShare>{}; };
    services.resolver = [](const std::string& host) { return std::set<std::string>{host}; };
    services.knownHosts = [] { return std::vector<remotefs::KnownHostSuggestion>{}; };
    auto catalog = ServerCatalog::make(defaults, std::move(services), nullptr, queue, [](std::function<void()> job) { job(); });
    ConnectionWindowModel model(*manager, temp.path().string(), [](const std::string&) { return false; }, queue, catalog);

    auto runUntil = [&](auto done) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!done() && std::chrono::steady_clock::now() < deadline) {
            if (queue.drain() == 0) queue.waitForWork(std::chrono::milliseconds(50));
        }
        return done();
    };
    bool loaded = false;
    model.load([&] { loaded = true; });
    ASSERT_TRUE(runUntil([&] { return loaded; }));
    ASSERT_EQ(model.aliasRows(), (std::vector<Row>{Row::sshAlias("work"), Row::sshAlias("other")}));

    model.select(Row::sshAlias("work"));
    ASSERT_TRUE(runUntil([&] { return model.effectiveLine().has_value(); }));
    EXPECT_EQ(model.effectiveLine(), "Wird verbunden als alice@127.0.0.1:2222");
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::appshell
