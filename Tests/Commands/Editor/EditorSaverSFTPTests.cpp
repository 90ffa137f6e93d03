// The safe save engine through the SFTP backend, against a real sftp-server child.

#include "Commands/Editor/EditorSaver.h"
#include "Commands/Editor/EditorSaverSupport.h"
#include "Commands/Editor/SaveLeftovers.h"
#include "Commands/Editor/SaveOutcomeText.h"
#include "FileKitCore/Concurrency/Clock.h"
#include "RemoteFS/Backend/RemoteFS.h"
#include "RemoteFS/SFTP/SFTPSession.h"
#include "RemoteFS/Support/ChildSFTPTransport.h"
#include "RemoteFS/Support/Eventually.h"
#include "RemoteFS/Support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace ZORVIK_UNITY_ID {

using namespace zorvik::commands;
using namespace zorvik::filekitcore;
using namespace zorvik::remotefs;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
namespace fsys = std::filesystem;

Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }
std::string contents(const fsys::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
void write(const fsys::path& p, std::string_view s) { std::ofstream(p, std::ios::binary | std::ios::trunc) << s; }
std::vector<std::string> entries(const fsys::path& folder) {
    std::vector<std::string> found;
    for (const auto& e : fsys::directory_iterator(folder)) found.push_back(e.path().filename().string());
    std::ranges::sort(found);
    return found;
}

class EditorSaverSFTP : public ::testing::Test {
protected:
    void SetUp() override {
        if (::access(test::sftpServerPath, X_OK) != 0) GTEST_SKIP() << "sftp-server is not installed";
        connect();
    }
    void TearDown() override {
        saver.reset();
        hooked.reset();
        fs.reset();
        for (auto& s : sessions) {
            s->shutdown();
            EXPECT_TRUE(test::eventually([&] { return s.use_count() == 1; }));
        }
    }
    void connect() {
        transport = std::make_shared<test::ChildSFTPTransport>();
        auto session = SFTPSession::make(transport, clock);
        ASSERT_TRUE(session->handshake(30s));
        sessions.push_back(session);
        if (!fs) {
            fs = RemoteFS::make({}, session, clock, PollDriver::manual);
            hooked = std::make_shared<zorvik::commands::testing::HookedFileSystem>(*fs);
            saver.emplace(hooked, ledger);
        } else {
            fs->replaceSession(session);
        }
    }
    FSPath path(const std::string& name) const { return FSPath(FSEndpoint::sftp(fs->connectionID()), folder / name); }
    fsys::path at(const std::string& name) const { return fsys::path(folder.path()) / name; }

    test::TempFolder folder;
    ManualClock clock;
    std::shared_ptr<test::ChildSFTPTransport> transport;
    std::vector<std::shared_ptr<SFTPSession>> sessions;
    std::shared_ptr<RemoteFS> fs;
    std::shared_ptr<zorvik::commands::testing::HookedFileSystem> hooked;
    std::shared_ptr<SaveLeftovers> ledger = std::make_shared<SaveLeftovers>();
    std::optional<EditorSaver> saver;
};

TEST_F(EditorSaverSFTP, ownerWriteBitAndRememberedOwnershipOnRecreate) {
    write(at("ro.txt"), "old");
    ::chmod(at("ro.txt").c_str(), 0444);
    auto ro = saver->load(path("ro.txt"));
    ASSERT_TRUE(ro) << ro.error().describe();
    EXPECT_EQ(saver->save(bytes("new"), path("ro.txt"), ro->identity, false, std::nullopt),
              SaveOutcome::refused(Refusals::notWritable()));
    EXPECT_EQ(contents(at("ro.txt")), "old");

    write(at("f.txt"), "old");
    ::chmod(at("f.txt").c_str(), 0640);
    ASSERT_EQ(::chown(at("f.txt").c_str(), ::geteuid(), 4242), ::geteuid() == 0 ? 0 : -1);
    auto loaded = saver->load(path("f.txt"));
    ASSERT_TRUE(loaded);
    const auto saved = saver->save(bytes("newer"), path("f.txt"), loaded->identity, false, std::nullopt);
    ASSERT_EQ(saved.kind, SaveOutcome::Kind::saved) << ::testing::PrintToString(saved);
    EXPECT_EQ(contents(at("f.txt")), "newer");

    fsys::remove(at("f.txt"));
    EXPECT_EQ(saver->save(bytes("again"), path("f.txt"), saved.identity, false, std::nullopt),
              SaveOutcome::conflict(std::nullopt));
    const auto recreated = saver->save(bytes("again"), path("f.txt"), std::nullopt, false, saved.identity->ownership);
    ASSERT_EQ(recreated.kind, SaveOutcome::Kind::saved) << ::testing::PrintToString(recreated);
    struct stat st {};
    ASSERT_EQ(::stat(at("f.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    if (::geteuid() == 0) {
        EXPECT_EQ(st.st_gid, 4242u);
    }
    EXPECT_EQ(entries(folder.path()), (std::vector<std::string>{"f.txt", "ro.txt"}));
}

// The server dies while the temporary file's metadata is carried over: the refusal names the
// temporary file left on the server, and the next save over a new session removes it first.
TEST_F(EditorSaverSFTP, connectionDiesMidSave) {
    write(at("f.txt"), "old");
    auto loaded = saver->load(path("f.txt"));
    ASSERT_TRUE(loaded);
    hooked->beforeAdopt = [this](const FSPath&, const FSPath&) -> std::optional<AnyError> {
        transport->shutdown(ClockDuration::zero());
        return std::nullopt;
    };
    const auto broken = saver->save(bytes("mine"), path("f.txt"), loaded->identity, false, std::nullopt);
    ASSERT_EQ(broken.kind, SaveOutcome::Kind::refused) << ::testing::PrintToString(broken);
    EXPECT_EQ(broken.refusal.kind, SaveRefusal::Kind::disconnected);
    ASSERT_TRUE(broken.refusal.leftover);
    EXPECT_TRUE(SaveLeftovers::isTempName(*broken.refusal.leftover));
    EXPECT_EQ(entries(folder.path()), (std::vector<std::string>{*broken.refusal.leftover, "f.txt"}));
    EXPECT_EQ(contents(at("f.txt")), "old");
    EXPECT_EQ(ledger->pending(path("f.txt")), path(*broken.refusal.leftover));
    // How much of the text reached the temporary file is not known: the message names the file
    // and claims nothing about what it holds.
    EXPECT_EQ(SaveOutcomeText::message(broken, "f.txt", false),
              "Der Datenträger oder der Server ist nicht erreichbar. Die Hilfsdatei " + *broken.refusal.leftover +
                  " blieb auf dem Server liegen.");

    // Still unreachable: the same leftover is named and stays remembered.
    hooked->beforeAdopt = {};
    const auto still = saver->save(bytes("mine"), path("f.txt"), loaded->identity, false, std::nullopt);
    EXPECT_EQ(still.kind, SaveOutcome::Kind::refused) << ::testing::PrintToString(still);
    EXPECT_EQ(still.refusal.kind, SaveRefusal::Kind::disconnected);

    connect();
    const auto saved = saver->save(bytes("mine"), path("f.txt"), loaded->identity, false, std::nullopt);
    ASSERT_EQ(saved.kind, SaveOutcome::Kind::saved) << ::testing::PrintToString(saved);
    EXPECT_EQ(contents(at("f.txt")), "mine");
    EXPECT_EQ(entries(folder.path()), (std::vector<std::string>{"f.txt"}));
    EXPECT_EQ(ledger->pending(path("f.txt")), std::nullopt);
}

}  // namespace ZORVIK_UNITY_ID
