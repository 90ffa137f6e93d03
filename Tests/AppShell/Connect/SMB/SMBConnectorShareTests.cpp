// The connector against a real SMB server: smbd on 127.0.0.1 and a private gvfs, mounted through
// GIO and read back from gvfs's FUSE folder. Needs root and /dev/fuse; skipped otherwise.

#include "AppShell/Connect/SMB/SMBConnector.h"

#include "AppShell/Connect/SMB/SMBTesting.h"
#include "AppShell/Connect/SMB/ZorvikMountRegistry.h"
#include "FileKitCore/Concurrency/Clock.h"
#include "NetShares/GioMountTable.h"
#include "NetShares/GioShareMounter.h"
#include "NetShares/SystemUnmounter.h"
#include "RemoteFS/Connections/SMBProfile.h"
#include "RemoteFS/Connections/ServerPlace.h"
#include "Support/PrivateGvfs.h"
#include "Support/SmbdServer.h"
#include "VolumeTopology/VolumeUsers.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>

namespace zorvik::appshell {
namespace ZORVIK_UNITY_ID {

using netshares::NetShareError;
using testsupport::PrivateGvfs;
using testsupport::SmbdServer;
using R = SMBConnectResult;

TEST(SMBConnectorShare, ATypedPasswordMountsThePlaceAndOnlyOwnMountsAreOffered) {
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
    auto connector = SMBConnector::make(
        {std::make_shared<netshares::GioShareMounter>(std::make_shared<netshares::SystemGioMountClient>(), table), table, nullptr,
         registry},
        queue);

    remotefs::SMBProfile profile;
    profile.id = filekitcore::Uuid::random();
    profile.name = "Testserver";
    profile.host = "127.0.0.1";
    profile.user = SmbdServer::user;
    profile.port = (*server)->port();
    const remotefs::ServerPlace place(filekitcore::Uuid::random(), "Docs", SmbdServer::share, "docs");
    const auto connect = [&](SMBConnector::Secret password) {
        std::optional<R> result;
        connector->connect(profile, place, true, std::move(password), false, {}, [&](R r) { result = std::move(r); });
        EXPECT_TRUE(testing::runUntil(queue, [&] { return result.has_value(); }));
        return result.value_or(R{R::NeedsShare{}});
    };

    EXPECT_EQ(connect(nullptr), R{R::NeedsPassword{}});
    EXPECT_EQ(connect(testing::secret("wrong")), R{R::Failed{NetShareError::authenticationFailed()}});

    const auto result = connect(testing::secret(SmbdServer::password));
    ASSERT_TRUE(std::holds_alternative<R::Ready>(result.value)) << result.text();
    const auto ready = std::get<R::Ready>(result.value);
    EXPECT_TRUE(ready.mountPoint.starts_with((*gvfs)->fuseFolder() + "/smb-share:"));
    EXPECT_EQ(ready.path, ready.mountPoint + "/docs");
    EXPECT_TRUE(ready.freshLogin);
    std::string text;
    std::getline(std::ifstream(ready.path + "/hello.txt"), text);
    EXPECT_EQ(text, "hello");
    // gvfs names its folder in lower case; the candidate is named by the share, not the folder.
    EXPECT_EQ(registry->ejectCandidates(*table), (std::vector<ZorvikMountRegistry::EjectCandidate>{{"public", ready.mountPoint}}));

    // Opened again: the mount is reused, no password needed.
    EXPECT_EQ(connect(nullptr), (R{R::Ready{ready.mountPoint, ready.path, std::nullopt, false}}));

    // Unmounted by someone else: no longer ours to eject.
    netshares::SystemUnmounter unmounter(std::chrono::seconds(10), filekitcore::ContinuousClock::shared(), (*gvfs)->fuseFolder());
    EXPECT_EQ(unmounter.unmount(ready.mountPoint), volumetopology::UnmountOutcome::unmounted());
    EXPECT_FALSE(registry->validate(ready.mountPoint, *table));
    EXPECT_TRUE(registry->ejectCandidates(*table).empty());
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::appshell
