#include "LocalFS/Support/ChildProcess.h"
#include "NetShares/GioMountTable.h"
#include "NetShares/GioShareMounter.h"
#include "VolumeTopology/MountTable.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

namespace ZORVIK_UNITY_ID {

namespace fs = std::filesystem;
using zorvik::filekitcore::SecretBytes;
using zorvik::netshares::GioMountClient;
using zorvik::netshares::GioMountTable;
using zorvik::netshares::GioShareMounter;
using zorvik::netshares::MountCall;
using zorvik::netshares::MountedShare;
using zorvik::netshares::MountTableReading;
using zorvik::netshares::NetShareError;
using zorvik::netshares::SMBMountRequest;
using zorvik::netshares::SystemGioMountClient;

std::shared_ptr<const SecretBytes> secret(std::string_view text) {
    return SecretBytes::copying(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

TEST(GioShareMounter, AddressTable) {
    struct Case {
        SMBMountRequest request;
        std::optional<std::string> url;
    };
    const std::vector<Case> cases = {
        {{"server", "share", "", std::nullopt, nullptr}, "smb://server/share"},
        {{"server", "share", "alice", std::nullopt, secret("pw")}, "smb://alice@server/share"},
        {{"server", "share", "CORP\\alice", 1445, nullptr}, "smb://CORP;alice@server:1445/share"},
        {{"server", "Team Files", "", std::nullopt, nullptr}, "smb://server/Team%20Files"},
        {{"server", "a/b", "", std::nullopt, nullptr}, "smb://server/a/b"},
        {{"fe80::1", "s", "", std::nullopt, nullptr}, "smb://[fe80::1]/s"},
        {{"evil@host", "s", "", std::nullopt, nullptr}, std::nullopt},
        {{"host/x", "s", "", std::nullopt, nullptr}, std::nullopt},
        {{"host", "", "", std::nullopt, nullptr}, std::nullopt},
        {{"host", "s", "", 0, nullptr}, std::nullopt},
        {{"host", "s", "a\tb", std::nullopt, nullptr}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(GioShareMounter::url(c.request), c.url) << c.request;
    // The password never shows up in the address or the description.
    const SMBMountRequest withPassword{"h", "s", "u", std::nullopt, secret("hunter2")};
    EXPECT_EQ(withPassword.description(),
              "SMBMountRequest(host: h, share: s, user: u, port: nil, password: <redacted>)");
    EXPECT_EQ((SMBMountRequest{"h", "s", "", 445, nullptr}).description(),
              "SMBMountRequest(host: h, share: s, user: , port: 445, password: nil)");
}

TEST(GioShareMounter, CredentialsSplitAtTheFirstSemicolon) {
    const auto domainUser = GioShareMounter::credentials({"h", "s", "CORP\\al;ice", std::nullopt, secret("pw")});
    EXPECT_EQ(domainUser.domain, "CORP");
    EXPECT_EQ(domainUser.user, "al;ice");
    EXPECT_FALSE(domainUser.anonymous);
    const auto guest = GioShareMounter::credentials({"h", "s", "", std::nullopt, nullptr});
    EXPECT_TRUE(guest.anonymous);
}

TEST(MountedShare, ParseTable) {
    using Parts = MountedShare::Parts;
    struct Case {
        std::string mntFrom;
        std::optional<Parts> parts;
    };
    const std::vector<Case> cases = {
        {"//CORP;alice@server/Team%20Files", Parts{"CORP;alice", "server", "Team Files"}},
        {"//server/share", Parts{std::nullopt, "server", "share"}},
        {"//a@b@server/share/deeper", Parts{"a@b", "server", "share/deeper"}},
        {"//me%40corp@nas:1445/Public", Parts{"me@corp", "nas", "Public"}},
        {"//[fe80::1]:445/s", Parts{std::nullopt, "[fe80::1]", "s"}},
        {"//server/50%", Parts{std::nullopt, "server", "50%"}},  // an undecodable part stays as it is
        {"//server", std::nullopt},
        {"//server/", std::nullopt},
        {"/server/share", std::nullopt},
        {"//@/share", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(MountedShare::parse(c.mntFrom), c.parts) << c.mntFrom;
}

TEST(NetShareError, ErrorTables) {
    struct GioCase {
        int code;
        NetShareError error;
    };
    const std::vector<GioCase> gio = {
        {G_IO_ERROR_CANCELLED, NetShareError::cancelled()},
        {G_IO_ERROR_PERMISSION_DENIED, NetShareError::permissionDenied()},
        {G_IO_ERROR_NOT_FOUND, NetShareError::shareNotFound()},
        {G_IO_ERROR_HOST_UNREACHABLE, NetShareError::serverUnreachable()},
        {G_IO_ERROR_NETWORK_UNREACHABLE, NetShareError::serverUnreachable()},
        {G_IO_ERROR_HOST_NOT_FOUND, NetShareError::serverUnreachable()},
        {G_IO_ERROR_CONNECTION_REFUSED, NetShareError::serverUnreachable()},
        {G_IO_ERROR_TIMED_OUT, NetShareError::serverUnreachable()},
        {G_IO_ERROR_ALREADY_MOUNTED, NetShareError::other(EEXIST)},
        {G_IO_ERROR_FAILED, NetShareError::other(G_IO_ERROR_FAILED)},
    };
    for (const auto& c : gio) EXPECT_EQ(SystemGioMountClient::errorFor(c.code), c.error) << c.code;
    EXPECT_EQ(NetShareError::fromErrno(EACCES), NetShareError::permissionDenied());
    EXPECT_EQ(NetShareError::fromErrno(ENOTDIR), NetShareError::shareNotFound());
    EXPECT_EQ(NetShareError::fromErrno(EHOSTUNREACH), NetShareError::serverUnreachable());
    EXPECT_EQ(NetShareError::fromErrno(ECANCELED), NetShareError::cancelled());
    EXPECT_EQ(NetShareError::fromErrno(EIO), NetShareError::other(EIO));
    EXPECT_EQ(NetShareError::other(ENOTSUP).text(), "other(EOPNOTSUPP)");
}

TEST(GioMountTable, GvfsFoldersAndKernelMounts) {
    const fs::path root = fs::temp_directory_path() / ("zorvik-gvfs-" + std::to_string(::getpid()));
    fs::remove_all(root);
    const fs::path gvfs = root / "gvfs";
    for (const char* name : {"smb-share:domain=CORP,server=nas.local,share=team%20files,user=alice",
                             "smb-share:port=1445,server=127.0.0.1,share=public", "sftp:host=example,user=bob",
                             "smb-share:server=nas", "smb-root:server=nas"}) {
        fs::create_directories(gvfs / name);
    }
    std::ofstream(root / "mountinfo")
        << "36 35 98:0 / / rw - ext4 /dev/root rw\n"
           "40 36 0:61 / /mnt/team rw,relatime - cifs //fs.corp/team rw,vers=3.1.1,username=bob,domain=CORP,uid=0\n"
           "41 36 0:62 / /mnt/guest\\040share rw - smb3 //fs.corp/guest\\040share rw,sec=none\n"
           "42 36 0:63 / /mnt/nfs rw - nfs4 fs.corp:/x rw\n";
    GioMountTable table(gvfs.string(), (root / "mountinfo").string());
    const auto shares = table.smbMounts();
    ASSERT_EQ(shares.size(), 4u);

    EXPECT_EQ(shares[0].mountPoint, (gvfs / "smb-share:domain=CORP,server=nas.local,share=team%20files,user=alice").string());
    EXPECT_EQ(shares[0].mntFrom, "//CORP;alice@nas.local/team files");
    EXPECT_EQ(shares[0].user, "CORP;alice");
    EXPECT_EQ(shares[0].host, "nas.local");
    EXPECT_EQ(shares[0].share, "team files");
    const auto id = GioMountTable::fnv1a("smb://CORP;alice@nas.local/team files");
    EXPECT_EQ(static_cast<std::uint32_t>(shares[0].fsid0), id >> 32);
    EXPECT_EQ(static_cast<std::uint32_t>(shares[0].fsid1), static_cast<std::uint32_t>(id));
    EXPECT_EQ(GioMountTable::fnv1a(""), 0xcbf29ce484222325ULL);

    EXPECT_EQ(shares[1].mntFrom, "//127.0.0.1:1445/public");
    EXPECT_EQ(shares[1].user, std::nullopt);
    // The mounted-from text of a gvfs share parses back to the same parts.
    for (const auto& share : {shares[0], shares[1]}) {
        const auto parts = MountedShare::parse(share.mntFrom);
        ASSERT_TRUE(parts);
        EXPECT_EQ(parts->host, share.host);
        EXPECT_EQ(parts->share, share.share);
    }

    EXPECT_EQ(shares[2].mountPoint, "/mnt/team");
    EXPECT_EQ(shares[2].mntFrom, "//CORP;bob@fs.corp/team");
    EXPECT_EQ(shares[2].user, "CORP;bob");
    EXPECT_EQ(shares[2].fsid0, 0);
    EXPECT_EQ(shares[2].fsid1, 61);
    EXPECT_EQ(shares[3].mountPoint, "/mnt/guest share");
    EXPECT_EQ(shares[3].share, "guest share");
    EXPECT_EQ(shares[3].user, std::nullopt);

    EXPECT_EQ(table.share("/mnt/team"), shares[2]);
    EXPECT_EQ(table.share("/mnt/team/"), std::nullopt);
    fs::remove_all(root);
}

// A GIO client of the test's own: it records what it is asked and finishes when told to.
class FakeClient final : public GioMountClient {
public:
    std::expected<std::uint64_t, NetShareError> start(const std::string& uri, const Credentials& credentials,
                                                      Completion completion) override {
        std::lock_guard lock(mutex);
        uris.push_back(uri);
        users.push_back(credentials.user);
        if (startError) return std::unexpected(*startError);
        completions.push_back(std::move(completion));
        if (onStart) onStart();
        return static_cast<std::uint64_t>(completions.size());
    }
    void cancel(std::uint64_t handle) override {
        std::lock_guard lock(mutex);
        cancelled.push_back(handle);
    }
    void complete(std::size_t index, GioMountClient::Result result) {
        Completion completion;
        {
            std::lock_guard lock(mutex);
            completion = completions.at(index);
        }
        completion(std::move(result));
    }
    std::size_t startCount() {
        std::lock_guard lock(mutex);
        return completions.size();
    }

    std::mutex mutex;
    std::vector<std::string> uris;
    std::vector<std::string> users;
    std::vector<Completion> completions;
    std::vector<std::uint64_t> cancelled;
    std::optional<NetShareError> startError;
    std::function<void()> onStart;
};

class FixedTable final : public MountTableReading {
public:
    std::vector<MountedShare> smbMounts() override {
        std::lock_guard lock(mutex);
        return ++reads > hiddenReads ? shares : std::vector<MountedShare>{};
    }
    std::mutex mutex;
    std::vector<MountedShare> shares;
    int reads = 0;
    int hiddenReads = 0;  // reads that do not show the shares yet
};

struct MounterFixture {
    MounterFixture() { mounter.appearanceLimit = std::chrono::milliseconds(0); }
    std::shared_ptr<FakeClient> client = std::make_shared<FakeClient>();
    std::shared_ptr<FixedTable> table = std::make_shared<FixedTable>();
    GioShareMounter mounter{client, table};
    SMBMountRequest request{"nas", "public", "alice", std::nullopt, secret("pw")};
};

void waitForStarts(FakeClient& client, std::size_t n) {
    while (client.startCount() < n) std::this_thread::yield();
}

TEST(GioShareMounter, MountFindsTheShareInTheTable) {
    MounterFixture f;
    MountedShare share{"/run/user/0/gvfs/x", "//alice@nas/public", 1, 2, "alice", "nas", "public"};
    f.table->shares = {share};
    f.client->onStart = [&] { f.client->completions.back()(std::string("/run/user/0/gvfs/x")); };
    EXPECT_EQ(f.mounter.mount(f.request, {}), share);
    EXPECT_EQ(f.client->uris, (std::vector<std::string>{"smb://alice@nas/public"}));

    // A mount that the table shows only a moment after it has finished.
    f.mounter.appearanceLimit = std::chrono::seconds(20);
    f.table->reads = 0;
    f.table->hiddenReads = 3;
    EXPECT_EQ(f.mounter.mount(f.request, {}), share);
    f.mounter.appearanceLimit = std::chrono::milliseconds(0);
    f.table->hiddenReads = 0;

    // A folder that is not among the mounted shares.
    f.table->shares.clear();
    EXPECT_EQ(f.mounter.mount(f.request, {}), std::unexpected(NetShareError::other(ENOENT)));
    f.client->onStart = nullptr;
    f.client->startError = NetShareError::other(ENOTSUP);
    EXPECT_EQ(f.mounter.mount(f.request, {}), std::unexpected(NetShareError::other(ENOTSUP)));
    // Refused before anything starts.
    EXPECT_EQ(f.mounter.mount({"nas", "s", "a\tb", std::nullopt, nullptr}, {}),
              std::unexpected(NetShareError::authenticationFailed()));
    EXPECT_EQ(f.mounter.mount({"n/as", "s", "", std::nullopt, nullptr}, {}), std::unexpected(NetShareError::shareNotFound()));
    EXPECT_EQ(f.client->uris.size(), 4u);
}

TEST(GioShareMounter, CancellingBeforeAndAfterTheStart) {
    {
        // Stopped before: nothing starts.
        MounterFixture f;
        std::stop_source stop;
        stop.request_stop();
        EXPECT_EQ(f.mounter.mount(f.request, stop.get_token()), std::unexpected(NetShareError::cancelled()));
        EXPECT_TRUE(f.client->uris.empty());
    }
    {
        // Stopped while running: the client is cancelled, the caller answered once, and the
        // client's late completion changes nothing.
        MounterFixture f;
        std::stop_source stop;
        std::expected<MountedShare, NetShareError> result;
        std::thread mounting([&] { result = f.mounter.mount(f.request, stop.get_token()); });
        waitForStarts(*f.client, 1);
        stop.request_stop();
        mounting.join();
        EXPECT_EQ(result, std::unexpected(NetShareError::cancelled()));
        EXPECT_EQ(f.client->cancelled, (std::vector<std::uint64_t>{1}));
        f.client->complete(0, std::string("/late"));
    }
    {
        // Stopped while the client starts: the mount is cancelled as soon as its handle is known.
        MounterFixture f;
        std::stop_source stop;
        f.client->onStart = [&] { stop.request_stop(); };
        EXPECT_EQ(f.mounter.mount(f.request, stop.get_token()), std::unexpected(NetShareError::cancelled()));
        EXPECT_EQ(f.client->cancelled, (std::vector<std::uint64_t>{1}));
    }
    {
        // cancel() of the mounter reaches every mount in flight.
        MounterFixture f;
        std::expected<MountedShare, NetShareError> first, second;
        std::thread a([&] { first = f.mounter.mount(f.request, {}); });
        std::thread b([&] { second = f.mounter.mount(f.request, {}); });
        waitForStarts(*f.client, 2);
        f.mounter.cancel();
        a.join();
        b.join();
        EXPECT_EQ(first, std::unexpected(NetShareError::cancelled()));
        EXPECT_EQ(second, std::unexpected(NetShareError::cancelled()));
        EXPECT_EQ(f.client->cancelled.size(), 2u);
    }
}

TEST(MountCall, AnsweredOnceAndCancelledAsSoonAsStarted) {
    FakeClient client;
    {
        MountCall call;
        EXPECT_TRUE(call.finish(std::string("/a")));
        EXPECT_FALSE(call.finish(std::unexpected(NetShareError::cancelled())));
        EXPECT_EQ(call.wait(), std::string("/a"));
        call.cancel(client);  // answered: nothing to cancel
        EXPECT_FALSE(call.started(7));
        EXPECT_TRUE(client.cancelled.empty());
    }
    {
        // Cancelled before the handle is known: the starter learns it and cancels.
        MountCall call;
        call.cancel(client);
        EXPECT_TRUE(client.cancelled.empty());
        EXPECT_TRUE(call.started(9));
        call.cancel(client);
        EXPECT_EQ(client.cancelled, (std::vector<std::uint64_t>{9}));
        EXPECT_EQ(call.wait(), std::unexpected(NetShareError::cancelled()));
        client.cancelled.clear();
    }
    {
        MountCall call;
        EXPECT_FALSE(call.started(3));
        call.cancel(client);
        EXPECT_EQ(client.cancelled, (std::vector<std::uint64_t>{3}));
        EXPECT_EQ(call.wait(), std::unexpected(NetShareError::cancelled()));
    }
}

TEST(GioShareMounter, RacingFinishAndCancel) {
    for (int round = 0; round < 200; ++round) {
        MounterFixture f;
        std::expected<MountedShare, NetShareError> result;
        std::stop_source stop;
        std::thread mounting([&] { result = f.mounter.mount(f.request, stop.get_token()); });
        waitForStarts(*f.client, 1);
        std::thread finisher([&] { f.client->complete(0, std::unexpected(NetShareError::serverUnreachable())); });
        stop.request_stop();
        finisher.join();
        mounting.join();
        EXPECT_TRUE(result == std::unexpected(NetShareError::cancelled()) ||
                    result == std::unexpected(NetShareError::serverUnreachable()));
    }
}

TEST(SystemGioMountClient, WithoutGvfsTheMountFailsWithATypedError) {
    // A GIO without a session bus (or without gvfs) cannot reach SMB: the answer is typed, not a hang.
    // GIO settles its file system modules once per process, so the test runs in a process of its own,
    // where no earlier test has started a private gvfs.
    zorvik::localfs::writetests::runInFreshProcess([] {
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);  // no session bus, whatever runs
        const gchar* const* schemes = g_vfs_get_supported_uri_schemes(g_vfs_get_default());
        for (; schemes && *schemes; ++schemes) ASSERT_NE(std::string_view(*schemes), "smb") << "gvfs serves smb:// here";
        GioShareMounter mounter(std::make_shared<SystemGioMountClient>(), std::make_shared<FixedTable>());
        EXPECT_EQ(mounter.mount({"127.0.0.1", "share", "", 1, nullptr}, {}),
                  std::unexpected(NetShareError::other(ENOTSUP)));
    }, std::chrono::seconds(60));
}

}  // namespace ZORVIK_UNITY_ID
