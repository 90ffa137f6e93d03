// Changes whose reply the server lost: a real sftp-server over pipes performs every request, and
// the transport drops the chosen replies (or the chosen requests) on their way. What the backend
// answers must be what the server then holds: done, not done, or unknown with the paths to check.

#include "RemoteFS/Backend/RemoteFS.h"

#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/Operations/OutcomeUnknown.h"
#include "RemoteFS/Backend/RemoteFSTestSupport.h"
#include "RemoteFS/SFTP/SFTPSession.h"
#include "RemoteFS/Support/ChildSFTPTransport.h"
#include "RemoteFS/Support/Eventually.h"
#include "RemoteFS/Support/FakeSFTPServer.h"
#include "RemoteFS/Support/LosingTransport.h"
#include "RemoteFS/Support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <set>

namespace zorvik::remotefs {
namespace ZORVIK_UNITY_ID {

using namespace std::chrono_literals;
using filekitcore::FSPath;
using filekitcore::OutcomeUnknownError;
using filekitcore::TransferAdoption;
using filekitcore::TransferAttributes;
using filekitcore::WriteError;
using test::Fate;
using test::LosingTransport;
using test::lose;

std::string contentsOf(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Public: the cases of the table below act on the fixture.
class RemoteFSLostReplyTest : public ::testing::Test {
public:
    void SetUp() override {
        if (::access(test::sftpServerPath, X_OK) != 0) GTEST_SKIP() << "sftp-server is not installed";
    }
    void TearDown() override {
        fs.reset();
        if (session) {
            session->shutdown();
            EXPECT_TRUE(test::eventually([&] { return session.use_count() == 1; }));
        }
    }
    void connect(LosingTransport::Decide decide) {
        transport = std::make_shared<LosingTransport>(std::move(decide));
        session = SFTPSession::make(transport, clock);
        ASSERT_TRUE(session->handshake(30s));
        fs = RemoteFS::make({}, session, clock, PollDriver::manual);
    }
    FSPath path(const std::string& relative) const {
        return FSPath(filekitcore::FSEndpoint::sftp(fs->connectionID()), folder / relative);
    }
    // Runs the change; while nothing but lost replies is owed, time passes a second at a step,
    // so that only those requests reach their deadline.
    filekitcore::FSResult<void> run(std::function<filekitcore::FSResult<void>()> change) {
        auto call = std::async(std::launch::async, std::move(change));
        for (int step = 0; step < 20000 && call.wait_for(1ms) != std::future_status::ready; ++step) {
            if (transport->onlyLostRepliesOwed() && session->outboxCount() == 0 && !session->isSending())
                clock.advance(1s);
        }
        // A change still blocked is released by ending the session, so that the test cannot hang.
        if (call.wait_for(0s) != std::future_status::ready) {
            ADD_FAILURE() << "the change did not end";
            session->shutdown();
        }
        return call.get();
    }
    void write(const std::string& name, const std::string& text) { std::ofstream(folder / name) << text; }
    bool exists(const std::string& name) const { return std::filesystem::exists(folder / name); }

    test::TempFolder folder;
    filekitcore::ManualClock clock;
    std::shared_ptr<LosingTransport> transport;
    std::shared_ptr<SFTPSession> session;
    std::shared_ptr<RemoteFS> fs;
};

// One row per request kind: the server does the request and its reply is lost (or the request
// is lost on its way and nothing is done). The answer is what the server then holds.
TEST_F(RemoteFSLostReplyTest, AChangeWhoseReplyWasLostIsReportedAsTheServerHoldsIt) {
    enum class Expect { done, notDone };
    struct Case {
        const char* name;
        SFTPPacketType type;
        std::string extension;
        Fate fate;
        std::function<void(RemoteFSLostReplyTest&)> prepare;
        std::function<filekitcore::FSResult<void>(RemoteFSLostReplyTest&)> change;
        std::function<void(RemoteFSLostReplyTest&)> serverHolds;
        Expect expect;
    };
    const auto renameFile = [](RemoteFSLostReplyTest& t) { return t.fs->relocate(t.path("a.txt"), t.path("b.txt")); };
    const auto replace = [](RemoteFSLostReplyTest& t) {
        return t.fs->commit(t.path(".t-new"), t.path("b.txt"), filekitcore::CommitMode::overwrite,
                            filekitcore::Durability::standard);
    };
    const auto create = [](RemoteFSLostReplyTest& t) {
        return t.fs->commit(t.path(".t-new"), t.path("c.txt"), filekitcore::CommitMode::create,
                            filekitcore::Durability::standard);
    };
    const auto prepareReplace = [](RemoteFSLostReplyTest& t) {
        t.write("b.txt", "old text");
        t.write(".t-new", "the new text");
    };
    const std::vector<Case> cases{
        {"RENAME", SFTPPacketType::rename, "", Fate::dropReply, [](auto& t) { t.write("a.txt", "alpha"); }, renameFile,
         [](auto& t) {
             EXPECT_FALSE(t.exists("a.txt"));
             EXPECT_EQ(contentsOf(t.folder / "b.txt"), "alpha");
         },
         Expect::done},
        {"RENAME lost on its way", SFTPPacketType::rename, "", Fate::dropRequest, [](auto& t) { t.write("a.txt", "alpha"); },
         renameFile,
         [](auto& t) {
             EXPECT_TRUE(t.exists("a.txt"));
             EXPECT_FALSE(t.exists("b.txt"));
         },
         Expect::notDone},
        {"posix-rename of a replacing commit", SFTPPacketType::extended, "posix-rename@openssh.com", Fate::dropReply,
         prepareReplace, replace,
         [](auto& t) {
             EXPECT_FALSE(t.exists(".t-new"));
             EXPECT_EQ(contentsOf(t.folder / "b.txt"), "the new text");
         },
         Expect::done},
        {"posix-rename lost on its way", SFTPPacketType::extended, "posix-rename@openssh.com", Fate::dropRequest,
         prepareReplace, replace,
         [](auto& t) {
             EXPECT_TRUE(t.exists(".t-new"));
             EXPECT_EQ(contentsOf(t.folder / "b.txt"), "old text");
         },
         Expect::notDone},
        {"RENAME of a creating commit", SFTPPacketType::rename, "", Fate::dropReply,
         [](auto& t) { t.write(".t-new", "the new text"); }, create,
         [](auto& t) {
             EXPECT_FALSE(t.exists(".t-new"));
             EXPECT_EQ(contentsOf(t.folder / "c.txt"), "the new text");
         },
         Expect::done},
        {"REMOVE", SFTPPacketType::remove, "", Fate::dropReply, [](auto& t) { t.write("x.txt", "x"); },
         [](auto& t) { return t.fs->removeFile(t.path("x.txt")); }, [](auto& t) { EXPECT_FALSE(t.exists("x.txt")); },
         Expect::done},
        {"REMOVE lost on its way", SFTPPacketType::remove, "", Fate::dropRequest, [](auto& t) { t.write("x.txt", "x"); },
         [](auto& t) { return t.fs->removeFile(t.path("x.txt")); }, [](auto& t) { EXPECT_TRUE(t.exists("x.txt")); },
         Expect::notDone},
        {"RMDIR", SFTPPacketType::rmdir, "", Fate::dropReply,
         [](auto& t) { std::filesystem::create_directory(t.folder / "d"); },
         [](auto& t) { return t.fs->removeDirectory(t.path("d")); }, [](auto& t) { EXPECT_FALSE(t.exists("d")); },
         Expect::done},
        {"MKDIR", SFTPPacketType::mkdir, "", Fate::dropReply, [](auto&) {},
         [](auto& t) { return t.fs->makeDirectory(t.path("n")); },
         [](auto& t) { EXPECT_TRUE(std::filesystem::is_directory(t.folder / "n")); }, Expect::done},
        {"MKDIR lost on its way", SFTPPacketType::mkdir, "", Fate::dropRequest, [](auto&) {},
         [](auto& t) { return t.fs->makeDirectory(t.path("n")); }, [](auto& t) { EXPECT_FALSE(t.exists("n")); },
         Expect::notDone},
        {"FSETSTAT of the owner while a copy adopts it", SFTPPacketType::fsetstat, "", Fate::dropReply, [](auto&) {},
         [](auto& t) {
             return t.fs->writeContents(test::streamOf({test::bytesOf("adopted")}), t.path(".t-owned"), 7,
                                        TransferAttributes(0640, {1000, 0}, TransferAdoption(::getuid(), ::getgid(), 0640)),
                                        nullptr);
         },
         [](auto& t) {
             EXPECT_EQ(contentsOf(t.folder / ".t-owned"), "adopted");
             struct stat st {};
             ASSERT_EQ(::lstat((t.folder / ".t-owned").c_str(), &st), 0);
             EXPECT_EQ(st.st_mode & 07777, 0640u);
         },
         Expect::done},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& entry : std::filesystem::directory_iterator(folder.path())) std::filesystem::remove_all(entry);
        TearDown();
        connect(lose(c.type, c.fate, c.extension));
        c.prepare(*this);
        const auto result = run([&] { return c.change(*this); });
        if (c.expect == Expect::done) {
            EXPECT_TRUE(result) << result.error().describe();
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().errnoValue(), ETIMEDOUT);
            EXPECT_TRUE(result.error().as<WriteError>()) << result.error().describe();
        }
        c.serverHolds(*this);
        EXPECT_FALSE(session->isEnded());
    }
}

// When the server does not answer the look either, the outcome stays open: the answer names the
// entries to check instead of saying that nothing was done.
TEST_F(RemoteFSLostReplyTest, WhenTheLookGetsNoAnswerEitherTheOutcomeIsUnknownWithThePaths) {
    connect(lose(SFTPPacketType::rename, Fate::dropReply, "", Fate::dropReply));
    write("a.txt", "alpha");
    const auto result = run([&] { return fs->relocate(path("a.txt"), path("b.txt")); });
    ASSERT_FALSE(result);
    const auto* unknown = result.error().as<OutcomeUnknownError>();
    ASSERT_TRUE(unknown) << result.error().describe();
    EXPECT_EQ(unknown->paths, (std::vector{path("a.txt"), path("b.txt")}));
    EXPECT_EQ(contentsOf(folder / "b.txt"), "alpha");
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::remotefs
