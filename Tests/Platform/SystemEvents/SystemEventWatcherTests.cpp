// The sleep watcher on a private message bus whose login manager is the test, and the network
// watcher in a network namespace of its own.

#include "Platform/SystemEvents/NetworkWatcher.h"
#include "Platform/SystemEvents/SleepWatcher.h"

#include "Platform/TempFolder.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#ifdef ZORVIK_HAVE_SDBUS
#include <systemd/sd-bus.h>
#endif

namespace zorvik::platform {
namespace ZORVIK_UNITY_ID {

// What a watcher reported, with a bounded wait for the next report.
class Reports {
public:
    void add(std::string what) {
        std::lock_guard lock(mutex_);
        items_.push_back(std::move(what));
        changed_.notify_all();
    }
    bool waitForCount(std::size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return items_.size() >= count; });
    }
    std::vector<std::string> items() {
        std::lock_guard lock(mutex_);
        return items_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::string> items_;
};

#ifdef ZORVIK_HAVE_SDBUS

// A message bus of the test's own, on a socket in a temp folder.
class PrivateBus {
public:
    explicit PrivateBus(const std::filesystem::path& folder) {
        const auto config = folder / "bus.conf";
        address_ = "unix:path=" + (folder / "bus").string();
        std::ofstream(config) << "<busconfig><type>session</type><listen>" << address_
                              << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                                 "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                                 "<allow own=\"*\"/></policy></busconfig>";
        int out[2];
        if (::pipe(out) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::close(out[0]);
            const std::string option = "--config-file=" + config.string();
            ::execlp("dbus-daemon", "dbus-daemon", option.c_str(), "--nofork", "--print-address=1", nullptr);
            ::_exit(127);
        }
        ::close(out[1]);
        // The daemon prints its address once it listens.
        char line[512];
        const auto got = ::read(out[0], line, sizeof line);
        ::close(out[0]);
        ready_ = got > 0;
    }
    ~PrivateBus() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool ready() const { return ready_; }
    const std::string& address() const { return address_; }

    // A client connection; null when it fails.
    sd_bus* connect() const {
        sd_bus* bus = nullptr;
        if (sd_bus_new(&bus) < 0) return nullptr;
        if (sd_bus_set_address(bus, address_.c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 || sd_bus_start(bus) < 0) {
            sd_bus_unref(bus);
            return nullptr;
        }
        return bus;
    }

private:
    std::string address_;
    pid_t pid_ = -1;
    bool ready_ = false;
};

void announce(sd_bus* bus, bool sleeping) {
    ASSERT_GE(sd_bus_emit_signal(bus, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep", "b",
                                 static_cast<int>(sleeping)),
              0);
    sd_bus_flush(bus);
}

TEST(SleepWatcher, FollowsOnlyTheLoginManagersAnnouncements) {
    testing::TempFolder temp;
    PrivateBus daemon(temp.path());
    if (!daemon.ready()) GTEST_SKIP() << "dbus-daemon did not start";
    sd_bus* login = daemon.connect();
    sd_bus* stranger = daemon.connect();
    ASSERT_TRUE(login && stranger);
    ASSERT_GE(sd_bus_request_name(login, "org.freedesktop.login1", 0), 0);

    Reports reports;
    auto watcher = SleepWatcher::start(daemon.address(),
                                       {[&] { reports.add("sleep"); }, [&] { reports.add("wake"); }});
    ASSERT_TRUE(watcher->isWatching());

    announce(stranger, false);  // not from the login manager: ignored
    announce(login, true);
    announce(login, false);
    ASSERT_TRUE(reports.waitForCount(2));
    // A last announcement from the login manager marks the end: nothing came in between.
    announce(stranger, true);
    announce(login, true);
    ASSERT_TRUE(reports.waitForCount(3));
    EXPECT_EQ(reports.items(), (std::vector<std::string>{"sleep", "wake", "sleep"}));

    watcher.reset();
    sd_bus_flush_close_unref(login);
    sd_bus_flush_close_unref(stranger);
}

#endif

TEST(SleepWatcher, WithoutABusItWatchesNothing) {
    testing::TempFolder temp;
    auto watcher = SleepWatcher::start("unix:path=" + (temp.path() / "none").string(), {});
    EXPECT_FALSE(watcher->isWatching());
}

TEST(NetworkWatcher, ALinkAddedAndRemovedInItsOwnNamespaceIsReported) {
    Reports reports;
    std::string skipped;
    std::unique_ptr<NetworkWatcher> watcher;
    // The namespace is the thread's: the socket and the ip commands it starts live in it.
    std::thread([&] {
        if (::unshare(CLONE_NEWNET) != 0) {
            skipped = "no network namespaces here";
            return;
        }
        watcher = NetworkWatcher::start([&] { reports.add("change"); });
        if (!watcher) {
            skipped = "no routing socket";
            return;
        }
        if (std::system("ip link add zv-test0 type dummy 2>/dev/null") != 0) {
            // Without the dummy driver the loopback link coming up is a change too.
            if (std::system("ip link set lo up") != 0) {
                skipped = "ip cannot change links here";
                return;
            }
            if (!reports.waitForCount(1)) return;
            std::system("ip link set lo down");
            return;
        }
        if (!reports.waitForCount(1)) return;
        (void)std::system("ip link del zv-test0");
    }).join();
    if (!skipped.empty()) GTEST_SKIP() << skipped;
    ASSERT_TRUE(reports.waitForCount(2));
    watcher.reset();
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::platform
