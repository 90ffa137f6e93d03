#pragma once
// A transport over pipes to a local sftp-server child: the real peer for session tests and
// benchmarks, without ssh in between. Header only, so that the benchmarks compile it as well.

#include "FileKitCore/Concurrency/Clock.h"
#include "RemoteFS/RemoteFSLimits.h"
#include "RemoteFS/Transport/ChildProcess.h"
#include "RemoteFS/Transport/SFTPTransport.h"

#include <csignal>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace zorvik::remotefs::test {

inline constexpr const char* sftpServerPath = "/usr/lib/openssh/sftp-server";

class ChildSFTPTransport final : public SFTPTransport {
public:
    // Extra server arguments follow "-e -l QUIET" (for example "-P", "remove").
    explicit ChildSFTPTransport(std::vector<std::string> extraArguments = {})
        : program_(sftpServerPath), arguments_{"-e", "-l", "QUIET"} {
        arguments_.insert(arguments_.end(), extraArguments.begin(), extraArguments.end());
    }
    // Another program that ends up serving SFTP on its standard input and output (a wrapper
    // that prepares the server's surroundings first, for example).
    ChildSFTPTransport(std::string program, std::vector<std::string> arguments)
        : program_(std::move(program)), arguments_(std::move(arguments)) {}
    ~ChildSFTPTransport() override { shutdown(filekitcore::ClockDuration::zero()); }

    std::expected<filekitcore::Stream<std::vector<std::uint8_t>>, filekitcore::AnyError> start() override {
        std::lock_guard guard(lock_);
        if (started_ || shutDown_) return std::unexpected(filekitcore::AnyError(SFTPSessionError::connectionClosed()));
        started_ = true;
        auto child = ChildProcess::start(program_, arguments_, {{"PATH", "/usr/bin:/bin"}});
        if (!child) return std::unexpected(filekitcore::AnyError(child.error()));
        child_ = *child;
        return filekitcore::makePullStream<std::vector<std::uint8_t>>(
            [child = child_](std::stop_token) -> filekitcore::StreamNext<std::vector<std::uint8_t>> {
                auto bytes = child->readOutput(static_cast<std::size_t>(RemoteFSLimits::transportReadBytes));
                if (!bytes) return std::unexpected(filekitcore::AnyError(bytes.error()));
                return std::move(*bytes);
            });
    }

    std::expected<void, SFTPSessionError> send(std::span<const std::uint8_t> bytes) override {
        std::shared_ptr<ChildProcess> child;
        {
            std::lock_guard guard(lock_);
            child = child_;
        }
        if (!child || !child->write(bytes)) return std::unexpected(SFTPSessionError::connectionClosed());
        return {};
    }

    TransportTermination shutdown(filekitcore::ClockDuration grace) override {
        std::shared_ptr<ChildProcess> child;
        {
            std::lock_guard guard(lock_);
            shutDown_ = true;
            child = child_;
        }
        if (!child) return TransportTermination::clean();
        child->closeInput();
        if (!child->waitForErrorEOF(grace)) ::kill(-child->processID(), SIGKILL);
        child->waitForExit();
        return TransportTermination::clean();
    }

    std::optional<std::int32_t> processID() const override {
        std::lock_guard guard(lock_);
        if (!child_) return std::nullopt;
        return child_->processID();
    }

private:
    std::string program_;
    std::vector<std::string> arguments_;
    mutable std::mutex lock_;
    bool started_ = false;
    bool shutDown_ = false;
    std::shared_ptr<ChildProcess> child_;
};

}  // namespace zorvik::remotefs::test
