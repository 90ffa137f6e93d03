#pragma once
// The loopback server of the SFTP benchmarks: the tests' sshd on 127.0.0.1, one backend over ssh
// to it, and OpenSSH's sftp run in batch mode with the same isolated client configuration.

#include "BenchSupport.h"

#include "FileKitCore/Concurrency/Clock.h"
#include "RemoteFS/Backend/RemoteFS.h"
#include "RemoteFS/SFTP/SFTPSession.h"
#include "RemoteFS/Support/SSHServer.h"
#include "RemoteFS/Transport/SSHProcessTransport.h"

#include <sys/resource.h>

#include <cstdio>
#include <expected>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace zorvik::bench {

inline double peakMiB(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// A file of `mebibytes` MiB of a repeating pattern.
inline void makeFile(const std::string& file, int mebibytes) {
    std::ofstream out(file, std::ios::binary);
    std::vector<char> block(1 << 20);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131 % 251);
    for (int i = 0; i < mebibytes; ++i) out.write(block.data(), static_cast<std::streamsize>(block.size()));
}

// A path inside double quotes for an sftp batch file.
inline std::string batchQuoted(const std::string& path) {
    std::string result = "\"";
    for (char c : path) {
        if (c == '"' || c == '\\') result += '\\';
        result += c;
    }
    return result + "\"";
}

class LoopbackSFTP {
public:
    struct Failure {
        std::string message;
        bool skipped = false;  // the machine has no sshd to run: not a failure of ours

        // Prints the failure; the program's exit code.
        int report() const {
            std::printf("%s: %s\n", skipped ? "skipped" : "failed", message.c_str());
            return skipped ? 0 : 1;
        }
    };

    // `work` holds the batch files.
    static std::expected<std::unique_ptr<LoopbackSFTP>, Failure> start(std::string work) {
        auto started = remotefs::test::SSHServer::start();
        if (!started) return std::unexpected(Failure{started.error(), true});
        std::unique_ptr<LoopbackSFTP> loopback(new LoopbackSFTP(std::move(work), std::move(*started)));
        auto& server = *loopback->server_;
        server.trustHostKey();
        const remotefs::AskpassEnvironment noAskpass{"/bin/false", "/nonexistent/askpass.sock", std::string(64, '0')};
        auto transport = std::make_shared<remotefs::SSHProcessTransport>(
            server.invocation(), noAskpass, remotefs::SSHInvocation::Environment{{"PATH", "/usr/bin:/bin"}});
        auto& clock = filekitcore::ContinuousClock::shared();
        loopback->session_ = remotefs::SFTPSession::make(transport, clock);
        if (!loopback->session_->handshake(std::chrono::seconds(30))) return std::unexpected(Failure{"handshake failed"});
        loopback->fs_ = remotefs::RemoteFS::make({}, loopback->session_, clock, remotefs::PollDriver::manual);
        for (auto& argument : server.isolation().arguments()) loopback->sftp_.push_back(argument);
        for (auto& argument : std::vector<std::string>{"-i", server.userKey(), "-P", std::to_string(server.port())})
            loopback->sftp_.push_back(argument);
        return loopback;
    }
    ~LoopbackSFTP() {
        fs_.reset();
        if (session_) session_->shutdown();
    }

    remotefs::RemoteFS& fs() { return *fs_; }
    filekitcore::FSPath at(const std::string& posix) const {
        return filekitcore::FSPath(filekitcore::FSEndpoint::sftp(fs_->connectionID()), posix);
    }

    // Runs sftp with `options` on a batch of `batchText`; its wall time, or a negative value
    // when it failed.
    double runSFTP(const std::vector<std::string>& options, const std::string& batchText) const {
        const std::string batch = work_ + "/batch";
        std::ofstream(batch) << batchText;
        auto arguments = sftp_;
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.insert(arguments.end(), {"-b", batch, remotefs::test::SSHServer::currentUser() + "@127.0.0.1"});
        int code = 0;
        const double seconds = secondsOf([&] { code = remotefs::test::runToEnd("/usr/bin/sftp", arguments); });
        return code == 0 ? seconds : -1.0;
    }

private:
    LoopbackSFTP(std::string work, std::unique_ptr<remotefs::test::SSHServer> server)
        : work_(std::move(work)), server_(std::move(server)) {}

    std::string work_;
    std::unique_ptr<remotefs::test::SSHServer> server_;
    std::shared_ptr<remotefs::SFTPSession> session_;
    std::shared_ptr<remotefs::RemoteFS> fs_;
    std::vector<std::string> sftp_{"-q"};
};

}  // namespace zorvik::bench
