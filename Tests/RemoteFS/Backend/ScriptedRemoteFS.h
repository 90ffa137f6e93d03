#pragma once
// A backend over the scripted server, on a manual clock, with polling driven by hand. The server
// serves folders from a table (each folder a list of READDIR replies), answers LSTAT and STAT
// from a table of attributes or status codes, REALPATH with the path itself unless told
// otherwise, and passes READs to the test.

#include "RemoteFS/Backend/RemoteFS.h"

#include "FileKitCore/Concurrency/Clock.h"
#include "RemoteFS/Backend/RemoteFSTestSupport.h"
#include "RemoteFS/SFTP/SFTPSession.h"
#include "RemoteFS/Support/Eventually.h"
#include "RemoteFS/Support/FakeSFTPServer.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <variant>

namespace zorvik::remotefs::test {

inline SFTPNameEntry entry(std::string name, SFTPAttributes attributes) {
    return SFTPNameEntry{bytesOf(name), attributes, {}};
}

class ScriptedRemoteFS : public ::testing::Test {
protected:
    using Answer = std::variant<SFTPAttributes, std::uint32_t>;  // attributes or a status code

    void SetUp() override { connect(); }
    void TearDown() override {
        joinSlowReplies();
        fs.reset();
        {
            std::lock_guard guard(lock);
            beforeReaddir = nullptr;
            onRead = nullptr;
            custom = nullptr;
        }
        // Closes nobody waits for may still hold a session; the clock must outlive them.
        for (auto& s : sessions) {
            s->shutdown();
            EXPECT_TRUE(eventually([&] { return s.use_count() == 1; }));
        }
    }

    // A new server and session; the backend is made with the first.
    std::shared_ptr<SFTPSession> connect(std::optional<SFTPServerLimits> limits = std::nullopt,
                                         std::vector<std::pair<std::string, std::string>> extensions = {
                                             {"posix-rename@openssh.com", "1"}}) {
        auto fake = std::make_shared<FakeSFTPServer>(std::move(extensions), limits);
        fake->setHandler([this, raw = fake.get()](const FakeRequest& r) { answer(*raw, r); });
        auto made = SFTPSession::make(fake, clock);
        EXPECT_TRUE(made->handshake(std::chrono::seconds(30)));
        servers.push_back(fake);
        sessions.push_back(made);
        if (!fs) fs = RemoteFS::make({}, made, clock, PollDriver::manual);
        return made;
    }
    FakeSFTPServer& server(std::size_t index = 0) { return *servers.at(index); }

    // Waits until no session is inside a send: a request's bytes can reach the server before the
    // client's write has returned and its send watch is done, and the manual clock moved in that
    // moment would time the send out, which no real clock does.
    void settleSends() {
        for (const auto& session : sessions) EXPECT_TRUE(eventually([&] { return !session->isSending(); }));
    }
    // Moves the clock once every send has left.
    void advanceClock(filekitcore::ClockDuration by) {
        settleSends();
        clock.advance(by);
    }

    filekitcore::FSPath path(std::string_view posix) const {
        return filekitcore::FSPath(filekitcore::FSEndpoint::sftp(fs->connectionID()), posix);
    }

    // The script; change it under `lock`.
    std::mutex lock;
    std::map<std::string, std::vector<std::vector<SFTPNameEntry>>> folders;
    std::map<std::string, bool> endless;               // folders that answer READDIR with empty lists for ever
    std::map<std::string, std::string> realpaths;      // REALPATH answers other than the path itself
    std::map<std::string, Answer> attributes;          // LSTAT and STAT
    std::map<std::string, std::uint32_t> readdirHolds;  // READDIR replies (by number, from 1) not answered
    filekitcore::ClockDuration readdirTakes{};         // the clock moves by this much per READDIR
    std::function<void(FakeSFTPServer&, const FakeRequest&)> onRead;
    std::function<void(const FakeRequest&)> beforeReaddir;  // runs without the lock, before the answer
    std::map<SFTPPacketType, std::uint32_t> statuses;  // the status answering other requests (else 8)
    // Answers a request before the table does when it returns true; runs without the lock.
    std::function<bool(FakeSFTPServer&, const FakeRequest&)> custom;

    filekitcore::ManualClock clock;
    std::vector<std::shared_ptr<FakeSFTPServer>> servers;
    std::vector<std::shared_ptr<SFTPSession>> sessions;
    std::shared_ptr<RemoteFS> fs;

private:
    void answer(FakeSFTPServer& fake, const FakeRequest& r) {
        std::unique_lock guard(lock);
        if (auto hook = custom) {
            guard.unlock();
            if (hook(fake, r)) return;
            guard.lock();
        }
        switch (r.type) {
            case SFTPPacketType::realpath: {
                const auto found = realpaths.find(r.path);
                fake.reply(FakeReply::path(r.id, found != realpaths.end() ? found->second : r.path));
                return;
            }
            case SFTPPacketType::opendir: {
                if (!folders.contains(r.path) && !endless[r.path]) return fake.reply(FakeReply::status(r.id, 2));
                const std::string handle = r.path + "#" + std::to_string(++opened);
                positions[handle] = 0;
                return fake.reply(FakeReply::handle(r.id, handle));
            }
            case SFTPPacketType::readdir: {
                const std::string folder = r.path.substr(0, r.path.rfind('#'));
                const auto number = ++positions[r.path];
                if (auto hook = beforeReaddir) {
                    guard.unlock();
                    hook(r);
                    guard.lock();
                }
                std::optional<SFTPBytes> reply;
                if (const auto hold = readdirHolds.find(folder); hold == readdirHolds.end() || hold->second != number) {
                    const auto& replies = folders[folder];
                    if (endless[folder]) reply = FakeReply::names(r.id, {});
                    else if (number > replies.size()) reply = FakeReply::status(r.id, 1);
                    else reply = FakeReply::names(r.id, replies[number - 1]);
                }
                if (readdirTakes.count() > 0) {
                    // The server's time passes after the request has left the client, as it does
                    // on a real connection: the client's send is over before the clock moves. (The
                    // bytes can arrive here before the client's write has returned and its send
                    // watch is done; a clock moved in that moment would time the send out.)
                    slowReplies.emplace_back([this, &fake, step = readdirTakes, reply = std::move(reply)] {
                        advanceClock(step);
                        if (reply) fake.reply(*reply);
                    });
                    return;
                }
                if (reply) fake.reply(*reply);
                return;
            }
            case SFTPPacketType::lstat:
            case SFTPPacketType::stat: {
                const auto found = attributes.find(r.path);
                if (found == attributes.end()) return fake.reply(FakeReply::status(r.id, 2));
                if (const auto* code = std::get_if<std::uint32_t>(&found->second)) {
                    if (*code == noAnswer) return;
                    return fake.reply(FakeReply::status(r.id, *code));
                }
                return fake.reply(FakeReply::attrs(r.id, std::get<SFTPAttributes>(found->second)));
            }
            case SFTPPacketType::open: return fake.reply(FakeReply::handle(r.id, "file#" + std::to_string(++opened)));
            case SFTPPacketType::read: {
                auto read = onRead;
                guard.unlock();
                if (read) read(fake, r);
                return;
            }
            case SFTPPacketType::close: return fake.reply(FakeReply::status(r.id, 0));
            default: {
                const auto found = statuses.find(r.type);
                return fake.reply(FakeReply::status(r.id, found != statuses.end() ? found->second : 8));
            }
        }
    }

    void joinSlowReplies() {
        std::vector<std::thread> pending;
        {
            std::lock_guard guard(lock);
            pending.swap(slowReplies);
        }
        for (auto& t : pending) t.join();
    }

    std::map<std::string, std::uint32_t> positions;
    std::vector<std::thread> slowReplies;  // replies of READDIRs that take server time
    std::uint32_t opened = 0;

protected:
    // An attributes answer that never comes: the server stalls.
    static constexpr std::uint32_t noAnswer = 0xFFFFFFFF;
};

}  // namespace zorvik::remotefs::test
