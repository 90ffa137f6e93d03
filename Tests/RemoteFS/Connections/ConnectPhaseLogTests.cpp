// The phase log's lines as the log receives them: stamps, phases, failures, the private start
// folder, and the address lookup that either answers within 2 s or is given up.

#include "RemoteFS/Connections/ConnectPhaseLog.h"

#include "FileKitCore/Concurrency/Deadline.h"
#include "FileKitCore/Concurrency/OneShot.h"
#include "FileKitCore/Remote/RemoteConnection.h"
#include "Platform/Log.h"
#include "RemoteFS/Support/CategoryLog.h"
#include "RemoteFS/Support/Eventually.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>

namespace zorvik::remotefs {
namespace ZORVIK_UNITY_ID {

using namespace std::chrono_literals;
using filekitcore::ManualClock;
using filekitcore::SSHConnectFailure;
using test::eventually;
using Addresses = std::optional<std::vector<ResolvedAddress>>;

struct HidePrivate {
    HidePrivate() { platform::setLogShowsPrivateForTesting(false); }
    ~HidePrivate() { platform::setLogShowsPrivateForTesting(std::nullopt); }
};

std::size_t countStartingWith(const std::vector<std::string>& lines, std::string_view prefix) {
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(prefix) != std::string::npos; }));
}

TEST(ConnectPhaseLogTests, TrailOfAnAttemptWithAFastLookup) {
    HidePrivate hide;
    test::CategoryLog log("connect");
    ManualClock clock;
    const ResolvedAddress v4{ResolvedAddress::Family::ipv4, "192.0.2.7"};
    const ResolvedAddress v6{ResolvedAddress::Family::ipv6, "2001:db8::7"};
    ConnectPhaseLog trail(ConnectPhaseLog::systemSink(), clock, [&](const std::string& host) -> Addresses {
        EXPECT_EQ(host, "files.example");
        return std::vector{v4, v6};
    });
    trail.emit("vorher");
    clock.advance(5s);
    trail.start("files", "files.example", false);
    ASSERT_TRUE(eventually([&] { return log.lines().size() == 3; }));
    clock.advance(1500ms);
    trail.phase(ConnectPhase::start());  // writes nothing
    trail.phase(ConnectPhase::sshStarted(4242));
    trail.phase(ConnectPhase::askpass("password"));
    clock.advance(250ms);
    trail.phase(ConnectPhase::handshakeDone());
    trail.failed(trail.reached(), ConnectPhaseLog::reason(SSHConnectFailure::timedOut()));
    trail.phase(ConnectPhase::ready("/home/geheim"));
    EXPECT_EQ(trail.reached(), ConnectPhase::ready("/home/geheim"));
    EXPECT_EQ(log.lines(), (std::vector<std::string>{
                               "[+0 ms] vorher",
                               "[+0 ms] Verbindung: Alias files, Ziel files.example",
                               "[+0 ms] Adressen: 192.0.2.7 (IPv4), 2001:db8::7 (IPv6)",
                               "[+1500 ms] ssh gestartet, pid 4242",
                               "[+1500 ms] Askpass-Frage: password",
                               "[+1750 ms] SFTP-Handshake fertig",
                               "[+1750 ms] Fehler nach SFTP-Handshake: timedOut",
                               "[+1750 ms] Bereit, Startordner <private>",
                           }));
}

TEST(ConnectPhaseLogTests, ASlowLookupIsGivenUpAfterTwoSecondsAndItsAnswerDropped) {
    test::CategoryLog log("connect");
    ManualClock clock;
    auto answer = std::make_shared<filekitcore::OneShot<bool>>();
    std::atomic<bool> answered{false};
    ConnectPhaseLog trail(ConnectPhaseLog::systemSink(), clock, [answer, &answered](const std::string&) -> Addresses {
        answer->wait();
        answered = true;
        return std::vector{ResolvedAddress{ResolvedAddress::Family::ipv4, "192.0.2.1"}};
    });
    trail.start("slow", "slow.example", false);
    ASSERT_TRUE(clock.waitForSleepers(1, 10s));
    clock.advance(1999ms);
    EXPECT_EQ(countStartingWith(log.lines(), "Adressen"), 0u);
    clock.advance(1ms);
    ASSERT_TRUE(eventually([&] { return countStartingWith(log.lines(), "Adressen") == 1; }));
    answer->resume(true);
    ASSERT_TRUE(eventually([&] { return answered.load(); }));
    ASSERT_TRUE(filekitcore::waitForAbandonedDeadlineThreads(0, 10000ms));
    EXPECT_EQ(log.lines().back(), "[+2000 ms] Adressen: nach 2 s abgebrochen");
    EXPECT_EQ(countStartingWith(log.lines(), "Adressen"), 1u);
}

TEST(ConnectPhaseLogTests, ProxyTargetsAreNotLookedUpAndLookupsAreDeduplicated) {
    test::CategoryLog log("connect");
    ManualClock clock;
    std::atomic<int> lookups{0};
    ConnectPhaseLog trail(ConnectPhaseLog::systemSink(), clock, [&](const std::string&) -> Addresses {
        ++lookups;
        return std::nullopt;
    });
    trail.start("via", "inner.example", true);
    EXPECT_EQ(log.lines().back(), "[+0 ms] Adressen: über Proxy");
    EXPECT_EQ(lookups, 0);

    EXPECT_EQ(ConnectPhaseLog::addressesText(std::nullopt), "nicht ermittelt");
    EXPECT_EQ(ConnectPhaseLog::addressesText(std::vector<ResolvedAddress>{}), "keine");
    const auto local = ConnectPhaseLog::lookup("localhost");
    ASSERT_TRUE(local);
    for (std::size_t i = 0; i < local->size(); ++i)
        for (std::size_t j = i + 1; j < local->size(); ++j) EXPECT_NE((*local)[i], (*local)[j]);
    EXPECT_FALSE(ConnectPhaseLog::lookup("no-such-host.invalid"));
}

TEST(ConnectPhaseLogTests, ReasonsNameTheCaseAndOnlyTheVersionOrExitCode) {
    EXPECT_EQ(ConnectPhaseLog::reason(SSHConnectFailure::sshExited(255, "geheim")), "sshExited 255");
    EXPECT_EQ(ConnectPhaseLog::reason(SSHConnectFailure::sftpVersionUnsupported(6)), "sftpVersionUnsupported 6");
    EXPECT_EQ(ConnectPhaseLog::reason(SSHConnectFailure::authenticationFailed("publickey")), "authenticationFailed");
    EXPECT_EQ(ConnectPhaseLog::reason(SSHConnectFailure::hostNotFound("x")), "hostNotFound");
    EXPECT_EQ(ConnectPhaseLog::reason(SSHConnectFailure::protocolViolation()), "protocolViolation");
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::remotefs
