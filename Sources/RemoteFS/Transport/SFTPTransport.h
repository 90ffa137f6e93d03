#pragma once
// The byte pipe under one SFTP session, and how it ended.

#include "FileKitCore/AnyError.h"
#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/Concurrency/Stream.h"
#include "FileKitCore/Remote/RemoteConnection.h"
#include "RemoteFS/SFTP/SFTPSessionError.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace zorvik::remotefs {

// How a transport ended: cleanly (no failure) or with the failure that ended it.
struct TransportTermination {
    std::optional<filekitcore::SSHConnectFailure> failure;

    static TransportTermination clean() { return {}; }
    static TransportTermination failed(filekitcore::SSHConnectFailure f) { return {std::move(f)}; }
    bool isClean() const { return !failure.has_value(); }
    bool operator==(const TransportTermination&) const = default;
};

// Safe to use from any thread; every operation may run concurrently with the others.
class SFTPTransport {
public:
    virtual ~SFTPTransport() = default;

    // Called once. The inbound bytes as a pull stream of non-empty chunks, one read of the far
    // side per pull; it ends when the far side's output ends and fails when reading fails.
    // Fails with SFTPSessionError::connectionClosed when the transport is already closed or
    // started, or with an SSHConnectFailure when the far side cannot be started.
    virtual std::expected<filekitcore::Stream<std::vector<std::uint8_t>>, filekitcore::AnyError> start() = 0;
    // Writes every byte, in call order, never interleaved; connectionClosed when not started
    // or when the far side takes no more input.
    virtual std::expected<void, SFTPSessionError> send(std::span<const std::uint8_t> bytes) = 0;
    // Closes the far side's input, gives it `grace`, then ends it by force. The first completed
    // shutdown's result is returned by every later one; `start()` fails from its beginning.
    virtual TransportTermination shutdown(filekitcore::ClockDuration grace) = 0;
    // The child carrying the connection (also its process group), once started; kept after it ended.
    virtual std::optional<std::int32_t> processID() const = 0;
};

}  // namespace zorvik::remotefs

template <>
struct std::hash<zorvik::remotefs::TransportTermination> {
    std::size_t operator()(const zorvik::remotefs::TransportTermination& t) const noexcept {
        return t.failure ? std::hash<zorvik::filekitcore::SSHConnectFailure>{}(*t.failure) * 31 + 1 : 0;
    }
};
