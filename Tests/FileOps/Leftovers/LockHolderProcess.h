#pragma once
// Starts the lock-holder program as a second real process (fork and exec), waits for it to
// report its lock, and kills it with SIGKILL, as a crash would end it.

#include "FileKitCore/Uuid.h"
#include "Support/BuildPaths.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace zorvik::fileops::testing {

class LockHolderProcess {
public:
    LockHolderProcess(const std::filesystem::path& lockRoot, const filekitcore::Uuid& owner) {
        int toChild[2];
        int fromChild[2];
        if (::pipe2(toChild, O_CLOEXEC) != 0) return;
        if (::pipe2(fromChild, O_CLOEXEC) != 0) {
            ::close(toChild[0]);
            ::close(toChild[1]);
            return;
        }
        const std::string root = lockRoot.native();
        const std::string id = owner.upperText();
        const char* const program = ZORVIK_LOCK_HOLDER;  // found before the fork: the child only calls exec
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(toChild[0], STDIN_FILENO);
            ::dup2(fromChild[1], STDOUT_FILENO);
            ::execl(program, program, root.c_str(), id.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(toChild[0]);
        ::close(fromChild[1]);
        input_ = toChild[1];
        output_ = fromChild[0];
    }
    ~LockHolderProcess() {
        kill();
        if (input_ >= 0) ::close(input_);
        if (output_ >= 0) ::close(output_);
    }
    LockHolderProcess(const LockHolderProcess&) = delete;
    LockHolderProcess& operator=(const LockHolderProcess&) = delete;

    // True once the child wrote that it holds the lock; false when it ended or stayed silent
    // for a generous bound (a child that cannot start at all ends at once).
    bool waitUntilLocked() {
        std::string said;
        while (output_ >= 0 && said.find('\n') == std::string::npos) {
            pollfd ready{output_, POLLIN, 0};
            if (::poll(&ready, 1, 60'000) <= 0) return false;
            char buffer[64];
            const ssize_t n = ::read(output_, buffer, sizeof buffer);
            if (n <= 0) return false;
            said.append(buffer, static_cast<std::size_t>(n));
        }
        return said == "locked\n";
    }

    // SIGKILL and reap: the system drops the child's lock when it is gone.
    void kill() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
    int input_ = -1;
    int output_ = -1;
};

}  // namespace zorvik::fileops::testing
