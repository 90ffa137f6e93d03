#pragma once
// Every size, count and time limit of the remote stack, in one table read by name.
// A change of a limit is a change of this table alone.

#include "FileKitCore/Concurrency/Clock.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>

namespace zorvik::remotefs {

struct SFTPServerInfo;

struct RemoteFSLimits {
    using Duration = filekitcore::ClockDuration;

    // SFTP packets and codec.
    static constexpr std::int64_t maxIncomingPacketBytes = 262144;
    static constexpr std::int64_t minIncomingPacketBytes = 5;
    static constexpr std::int64_t maxHandleBytes = 256;
    static constexpr std::int64_t maxVersionExtensions = 64;
    static constexpr std::int64_t maxAttrExtensions = 64;
    static constexpr std::int64_t maxExtensionNameBytes = 256;
    static constexpr std::int64_t maxExtensionDataBytes = 1024;
    static constexpr std::int64_t maxStatusMessageShown = 256;  // characters
    static constexpr std::int64_t maxEntriesPerListing = 1000000;

    // Transfers.
    static constexpr std::int64_t chunkBytes = 32768;
    static constexpr std::int64_t maxChunkBytes = 261120;  // 1024 below maxIncomingPacketBytes
    static constexpr std::uint64_t serverLimitCeiling = 16777216;
    static constexpr std::int64_t transferWindow = 16;  // chunks in flight per transfer

    // Request lanes, handles and deadlines.
    static constexpr std::int64_t maxOutstandingBulk = 64;
    static constexpr std::int64_t maxOutstandingInteractive = 8;
    static constexpr std::int64_t maxOutstandingJob = 8;
    static constexpr std::int64_t maxOutstandingBackground = 8;
    static constexpr std::int64_t maxOpenHandles = 32;
    static constexpr Duration interactiveRequestDeadline = std::chrono::seconds(15);
    static constexpr Duration jobRequestDeadline = std::chrono::seconds(30);
    static constexpr Duration backgroundRequestDeadline = std::chrono::seconds(30);
    static constexpr Duration bulkStallDeadline = std::chrono::seconds(60);
    // A session counts as broken when no reply at all came for this long while requests wait
    // for one (twice the longest request deadline, so that deadlines and stall watches act
    // first), or when requests lost past their deadline hold half of the handle slots.
    static constexpr Duration silentServerDeadline = std::chrono::seconds(120);

    // Names, paths and listings of the backend.
    static constexpr std::int64_t maxNameUTF16 = 255;
    static constexpr std::int64_t maxPathBytes = 4096;
    static constexpr std::int64_t lstatConfirmationsInFlight = 8;
    // Most bytes of names one listing takes in: a million names of 64 bytes on average.
    static constexpr std::int64_t maxListingNameBytes = 67108864;
    static constexpr Duration realpathCacheLifetime = std::chrono::seconds(5);

    // Change polling.
    static constexpr Duration pollMinInterval = std::chrono::seconds(5);
    static constexpr Duration pollMaxInterval = std::chrono::seconds(60);
    static constexpr Duration pollSlowListingThreshold = std::chrono::seconds(1);
    static constexpr std::int64_t pollBudgetPerSecond = 1;
    static constexpr std::int64_t pollMaxEntries = 5000;

    // The ssh child and its transport.
    static constexpr std::int64_t transportReadBytes = 65536;
    static constexpr std::int64_t maxStderrBytes = 65536;
    static constexpr std::int64_t maxStderrTailLines = 20;
    static constexpr std::int64_t sshConnectTimeoutSeconds = 15;
    static constexpr std::int64_t serverAliveIntervalSeconds = 15;
    static constexpr std::int64_t serverAliveCountMax = 4;
    static constexpr Duration terminateGrace = std::chrono::seconds(1);
    static constexpr Duration groupRemnantPollInterval = std::chrono::milliseconds(20);

    // Connections.
    static constexpr std::int64_t maxConnections = 16;
    static constexpr Duration connectDeadline = std::chrono::seconds(30);
    static constexpr Duration promptTimeout = std::chrono::seconds(120);
    static constexpr std::array<Duration, 5> reconnectDelays{
        std::chrono::seconds(0), std::chrono::seconds(2), std::chrono::seconds(5),
        std::chrono::seconds(10), std::chrono::seconds(30)};
    static constexpr Duration localNetworkRetryDelay = std::chrono::seconds(2);
    static constexpr Duration wakeProbeDeadline = std::chrono::seconds(10);
    static constexpr Duration shutdownGrace = std::chrono::seconds(2);
    static constexpr Duration cleanupGrace = std::chrono::seconds(5);

    // Profiles, addresses and the ssh configuration.
    static constexpr std::int64_t maxAddressBytes = 2048;
    static constexpr std::int64_t maxHostBytes = 253;
    static constexpr std::int64_t maxUserBytes = 256;
    static constexpr std::int64_t maxProfileNameCharacters = 100;
    static constexpr std::int64_t maxSSHConfigBytes = 1048576;
    static constexpr std::int64_t maxSSHConfigFiles = 64;
    static constexpr std::int64_t maxIncludeDepth = 8;
    static constexpr std::int64_t maxConfigHosts = 512;
    // Jump hosts on the way to one server, counting those the hops' own blocks add.
    static constexpr std::int64_t maxJumpHops = 8;
    static constexpr std::int64_t maxParallelSSHG = 4;
    static constexpr Duration sshGDeadline = std::chrono::seconds(5);
    static constexpr Duration sshGKillGrace = std::chrono::seconds(1);
    static constexpr std::int64_t maxSSHGOutputBytes = 65536;
    static constexpr Duration keychainDeadline = std::chrono::seconds(5);

    // Password-prompt bridge.
    static constexpr std::int64_t askpassFrameMaxBytes = 16384;
    static constexpr std::int64_t maxPromptBytes = 8192;
    static constexpr std::int64_t askpassTokenBytes = 32;
    static constexpr std::int64_t askpassSocketPathMaxBytes = 103;
    static constexpr std::int64_t maxPeerAncestry = 4;
    static constexpr Duration askpassRegisterGrace = std::chrono::seconds(2);
    static constexpr std::int64_t maxForeignTextCharacters = 2000;

    // Chunk size of one transfer from the read or write length a server announced
    // (none when it announced nothing): lengths of 0 or from serverLimitCeiling up count as
    // absent and give chunkBytes; any other length is used up to maxChunkBytes.
    static constexpr std::int64_t chunkBytesFor(std::optional<std::uint64_t> announced) {
        if (!announced || *announced == 0 || *announced >= serverLimitCeiling) return chunkBytes;
        return *announced < static_cast<std::uint64_t>(maxChunkBytes) ? static_cast<std::int64_t>(*announced)
                                                                       : maxChunkBytes;
    }
    // The chunk sizes of reading and writing for a session's server information (none when
    // the session has none).
    static std::int64_t readChunkBytes(const SFTPServerInfo* info);
    static std::int64_t writeChunkBytes(const SFTPServerInfo* info);

    RemoteFSLimits() = delete;
};

}  // namespace zorvik::remotefs
