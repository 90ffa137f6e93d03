#pragma once
// SMB connecting in tests: a mount table, a mounter and a resolver the test sets, and shares
// described in one line.

#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileKitCore/Remote/SecretBytes.h"
#include "NetShares/NetShareNames.h"
#include "NetShares/ShareMounting.h"
#include "RemoteFS/Askpass/AskpassPrompt.h"
#include "RemoteFS/Connections/Manager/ConnectionPromptPresenting.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace zorvik::appshell::testing {

// "//user@host/share" at the mount point, with an identity of its own.
inline netshares::MountedShare share(std::string mountPoint, std::string mntFrom, std::int32_t fsid0 = 1, std::int32_t fsid1 = 0) {
    netshares::MountedShare m;
    m.mountPoint = std::move(mountPoint);
    m.mntFrom = std::move(mntFrom);
    m.fsid0 = fsid0;
    m.fsid1 = fsid1;
    if (auto parts = netshares::MountedShare::parse(m.mntFrom)) {
        m.user = parts->user;
        m.host = parts->host;
        m.share = parts->share;
    }
    return m;
}

class FakeMountTable final : public netshares::MountTableReading {
public:
    std::vector<netshares::MountedShare> smbMounts() override {
        std::lock_guard lock(mutex_);
        ++reads_;
        return mounts_;
    }
    void set(std::vector<netshares::MountedShare> mounts) {
        std::lock_guard lock(mutex_);
        mounts_ = std::move(mounts);
    }
    void add(netshares::MountedShare mount) {
        std::lock_guard lock(mutex_);
        mounts_.push_back(std::move(mount));
    }
    int reads() const {
        std::lock_guard lock(mutex_);
        return reads_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<netshares::MountedShare> mounts_;
    int reads_ = 0;
};

// Counts lookups; unknown names resolve to nothing. Copies of its function see later changes.
class FakeResolver {
public:
    void set(std::map<std::string, std::set<std::string>> addresses) {
        std::lock_guard lock(state_->mutex);
        state_->addresses = std::move(addresses);
    }
    netshares::HostResolver function() const {
        return [state = state_](const std::string& host) {
            std::lock_guard lock(state->mutex);
            state->asked.push_back(host);
            const auto found = state->addresses.find(host);
            return found == state->addresses.end() ? std::set<std::string>{} : found->second;
        };
    }
    std::vector<std::string> lookups() const {
        std::lock_guard lock(state_->mutex);
        return state_->asked;
    }

private:
    struct State {
        std::mutex mutex;
        std::map<std::string, std::set<std::string>> addresses;
        std::vector<std::string> asked;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// A mounter whose mounts the test answers one by one. A successful mount appears in the table
// (when one is given) as the mount returns, unless the answer says it is not listed.
class ScriptedMounter final : public netshares::ShareMounting {
public:
    using Answer = std::expected<netshares::MountedShare, netshares::NetShareError>;

    explicit ScriptedMounter(std::shared_ptr<FakeMountTable> table = nullptr) : table_(std::move(table)) {}

    Answer mount(const netshares::SMBMountRequest& request, std::stop_token) override {
        std::unique_lock lock(mutex_);
        requests_.push_back(request);
        changed_.notify_all();
        const std::size_t mine = requests_.size();
        changed_.wait(lock, [&] { return answers_.size() >= mine || cancelled_ >= mine; });
        if (answers_.size() >= mine) {
            const auto& [answer, listed] = answers_[mine - 1];
            if (answer && listed && table_) table_->add(*answer);
            return answer;
        }
        return std::unexpected(netshares::NetShareError::cancelled());
    }
    void cancel() override {
        std::lock_guard lock(mutex_);
        ++cancels_;
        cancelled_ = requests_.size();
        changed_.notify_all();
    }

    // Answers the next request (given in advance or when it is waiting).
    void answer(Answer answer, bool listed = true) {
        std::lock_guard lock(mutex_);
        answers_.emplace_back(std::move(answer), listed);
        changed_.notify_all();
    }
    // Waits (in real time, bounded) until `count` requests were made.
    bool awaitRequests(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return requests_.size() >= count; });
    }
    std::vector<netshares::SMBMountRequest> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    int cancels() const {
        std::lock_guard lock(mutex_);
        return cancels_;
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<netshares::SMBMountRequest> requests_;
    std::shared_ptr<FakeMountTable> table_;
    std::vector<std::pair<Answer, bool>> answers_;
    std::size_t cancelled_ = 0;
    int cancels_ = 0;
};

// Answers each question with the next scripted reply, later, on the main queue.
class ScriptedPresenter final : public remotefs::ConnectionPromptPresenting {
public:
    struct Shown {
        std::string account;
        filekitcore::RemoteLabel label;
        int attempt;
        bool savedPasswordRejected;
    };
    explicit ScriptedPresenter(filekitcore::MainQueue& queue) : queue_(queue) {}

    void present(const remotefs::AskpassPrompt& prompt, const filekitcore::RemoteLabel& label, int attempt, bool savedPasswordRejected,
                 std::stop_token, Reply reply) override {
        const auto* password = prompt.as<remotefs::AskpassPrompt::Password>();
        shown.push_back({password ? password->account.value_or("") : "<not a password>", label, attempt, savedPasswordRejected});
        auto next = replies.empty() ? remotefs::AskpassReply::cancel() : replies.front();
        if (!replies.empty()) replies.pop_front();
        queue_.post([reply = std::move(reply), next] { reply(next); });
    }
    void showHostKeyChanged(const filekitcore::HostKeyChange&, const filekitcore::RemoteLabel&) override {}

    std::deque<remotefs::AskpassReply> replies;
    std::vector<Shown> shown;

private:
    filekitcore::MainQueue& queue_;
};

inline std::shared_ptr<const filekitcore::SecretBytes> secret(std::string_view text) {
    return filekitcore::SecretBytes::copying(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

inline std::string bytesOf(const filekitcore::SecretBytes& secret) {
    const auto bytes = secret.bytes();
    return std::string(bytes.begin(), bytes.end());
}

// Runs the main queue until `done` holds, waiting in real time (bounded) for workers to post.
inline bool runUntil(filekitcore::ManualMainQueue& queue, const std::function<bool()>& done) {
    for (int i = 0; i < 400 && !done(); ++i) {
        if (queue.waitForWork(std::chrono::milliseconds(50))) queue.drain();
    }
    return done();
}

}  // namespace zorvik::appshell::testing
