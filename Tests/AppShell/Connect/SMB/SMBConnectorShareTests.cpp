// The connector against a real SMB server: smbd on 127.0.0.1 and a private gvfs, mounted through
// GIO and read back from gvfs's FUSE folder. Needs root and /dev/fuse; skipped otherwise.

#include "AppShell/Connect/SMB/SMBConnector.h"
#include "AppShell/Connect/SMB/SMBTabConnect.h"

#include "AppShell/Connect/SMB/SMBTesting.h"
#include "AppShell/Connect/SMB/ZorvikMountRegistry.h"
#include "FileKitCore/Concurrency/Clock.h"
#include "NetShares/GioMountTable.h"
#include "NetShares/GioShareMounter.h"
#include "NetShares/SystemUnmounter.h"
#include "RemoteFS/Connections/SMBProfile.h"
#include "RemoteFS/Connections/ServerPlace.h"
#include "RemoteFS/Passwords/InMemoryPasswordStore.h"
#include "Support/PrivateGvfs.h"
#include "Support/SmbdServer.h"
#include "VolumeTopology/VolumeUsers.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>

namespace zorvik::appshell {
namespace ZORVIK_UNITY_ID {

using netshares::NetShareError;
using testsupport::PrivateGvfs;
using testsupport::SmbdServer;
using R = SMBConnectResult;

TEST(SMBConnectorShare, ThePanelsPasswordMountsThePlaceIsKeptAfterTheLoginAndOnlyOwnMountsAreOffered) {
    auto server = SmbdServer::start();
    if (!server) GTEST_SKIP() << server.error();
    std::filesystem::create_directories((*server)->shareFolder() / "docs");
    std::ofstream((*server)->shareFolder() / "docs" / "hello.txt") << "hello";
    auto gvfs = PrivateGvfs::start();
    if (!gvfs) GTEST_SKIP() << gvfs.error();
    // GIO's bus connections end the process with SIGTERM when the private bus goes at the end of
    // the test; each test runs in a process of its own, which has no other use for the signal.
    ::signal(SIGTERM, SIG_IGN);

    filekitcore::ManualMainQueue queue;
    auto table = std::make_shared<netshares::GioMountTable>((*gvfs)->fuseFolder(), "/proc/self/mountinfo");
    auto registry = ZorvikMountRegistry::make(table);
    auto keyring = std::make_shared<remotefs::InMemoryPasswordStore>();
    auto passwords = remotefs::SavedPasswords::make(keyring, remotefs::KeychainOwners(nullptr), queue);
    auto connector = SMBConnector::make(
        {std::make_shared<netshares::GioShareMounter>(std::make_shared<netshares::SystemGioMountClient>(), table), table, passwords,
         registry},
        queue);

    remotefs::SMBProfile profile;
    profile.id = filekitcore::Uuid::random();
    profile.name = "Testserver";
    profile.host = "127.0.0.1";
    profile.user = SmbdServer::user;
    profile.port = (*server)->port();
    const remotefs::ServerPlace place(filekitcore::Uuid::random(), "Docs", SmbdServer::share, "docs");
    const auto connect = [&](SMBConnector::Password password) {
        std::optional<R> result;
        connector->connect(profile, place, true, std::move(password), false, {}, [&](R r) { result = std::move(r); });
        EXPECT_TRUE(testing::runUntil(queue, [&] { return result.has_value(); }));
        return result.value_or(R{R::NeedsShare{}});
    };

    EXPECT_EQ(connect(nullptr), R{R::NeedsPassword{}});

    // The password panel: a wrong answer, then the right one with "keep in the keyring" ticked.
    testing::ScriptedPresenter presenter(queue);
    const auto right = testing::secret(SmbdServer::password);
    presenter.replies = {remotefs::AskpassReply::answer(testing::secret("wrong"), true), remotefs::AskpassReply::answer(right, true)};
    std::optional<SMBTabConnect::Outcome> outcome;
    SMBTabConnect::connectSMB(connector, [&] { return &presenter; }, profile, place, SMBTabConnect::label(profile),
                              remotefs::PasswordOwner::quickConnection(), {}, [&](SMBTabConnect::Outcome o) { outcome = std::move(o); });
    ASSERT_TRUE(testing::runUntil(queue, [&] { return outcome.has_value(); }));
    EXPECT_EQ(presenter.shown.size(), 2u);
    EXPECT_EQ(outcome->remember, right);
    const auto account = SMBTabConnect::keychainAccount(profile);
    EXPECT_EQ(keyring->itemCount(account), 0u) << "nothing is kept before the login went through";
    const auto result = outcome->result;
    ASSERT_TRUE(std::holds_alternative<R::Ready>(result.value)) << result.text();
    const auto ready = std::get<R::Ready>(result.value);
    EXPECT_TRUE(ready.mountPoint.starts_with((*gvfs)->fuseFolder() + "/smb-share:"));
    EXPECT_EQ(ready.path, ready.mountPoint + "/docs");
    EXPECT_TRUE(ready.freshLogin);
    std::optional<remotefs::SaveOutcome> saved;
    SMBTabConnect::saveSMBPassword(*passwords, outcome->remember, profile, remotefs::PasswordOwner::quickConnection(), false,
                                   {ready.freshLogin}, {}, [&](remotefs::SaveOutcome o) { saved = o; });
    ASSERT_TRUE(testing::runUntil(queue, [&] { return saved.has_value(); }));
    EXPECT_EQ(*saved, remotefs::SaveOutcome::saved);
    EXPECT_EQ(keyring->ownItemCount(account), 1u);
    std::string text;
    std::getline(std::ifstream(ready.path + "/hello.txt"), text);
    EXPECT_EQ(text, "hello");
    // gvfs names its folder in lower case; the candidate is named by the share, not the folder.
    EXPECT_EQ(registry->ejectCandidates(*table), (std::vector<ZorvikMountRegistry::EjectCandidate>{{"public", ready.mountPoint}}));

    // Opened again: the mount is reused, no password needed.
    EXPECT_EQ(connect(nullptr), (R{R::Ready{ready.mountPoint, ready.path, std::nullopt, false}}));

    // Unmounted by someone else: no longer ours to eject. The FUSE daemon gives the file read above
    // back to gvfs only after close() has returned, so gvfs may call the share busy for a moment.
    netshares::SystemUnmounter unmounter(std::chrono::seconds(10), filekitcore::ContinuousClock::shared(), (*gvfs)->fuseFolder());
    auto unmounted = unmounter.unmount(ready.mountPoint);
    testing::runUntil(queue, [&] {
        if (unmounted == volumetopology::UnmountOutcome::refused(EBUSY)) unmounted = unmounter.unmount(ready.mountPoint);
        return unmounted != volumetopology::UnmountOutcome::refused(EBUSY);
    });
    EXPECT_EQ(unmounted, volumetopology::UnmountOutcome::unmounted());
    // The desktop's mount list follows the unmount a moment later.
    EXPECT_TRUE(testing::runUntil(queue, [&] { return !registry->validate(ready.mountPoint, *table); }));
    EXPECT_TRUE(registry->ejectCandidates(*table).empty());
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::appshell
