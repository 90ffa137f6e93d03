#include "LocalFS/Watching/MountTableMonitor.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace zorvik::localfs {

namespace {

// Octal escapes of the kernel (\040 for a space, \134 for a backslash) turned back into bytes.
std::string unescape(std::string_view field) {
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        const auto isOctal = [](char c) { return c >= '0' && c <= '7'; };
        if (field[i] == '\\' && i + 3 < field.size() && isOctal(field[i + 1]) && isOctal(field[i + 2]) &&
            isOctal(field[i + 3])) {
            out.push_back(
                static_cast<char>(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) | (field[i + 3] - '0')));
            i += 3;
            continue;
        }
        out.push_back(field[i]);
    }
    return out;
}

std::string readAll(int fd) {
    std::string text;
    if (::lseek(fd, 0, SEEK_SET) < 0) return text;
    std::array<char, 8192> buffer{};
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer.data(), static_cast<std::size_t>(n));
    }
    return text;
}

}  // namespace

// MARK: Subscription

MountTableMonitor::Subscription::Subscription(Subscription&& other) noexcept
    : monitor_(std::exchange(other.monitor_, nullptr)), id_(std::exchange(other.id_, 0)) {}

MountTableMonitor::Subscription& MountTableMonitor::Subscription::operator=(Subscription&& other) noexcept {
    if (this != &other) {
        reset();
        monitor_ = std::exchange(other.monitor_, nullptr);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

MountTableMonitor::Subscription::~Subscription() { reset(); }

void MountTableMonitor::Subscription::reset() {
    if (auto* monitor = std::exchange(monitor_, nullptr)) monitor->unsubscribe(id_);
}

// MARK: Monitor

struct MountTableMonitor::Impl {
    // The observing thread with its descriptors and the table it last read.
    struct Runner {
        int fd = -1;
        int wakeFd = -1;
        std::vector<Mount> table;
        std::thread thread;

        ~Runner() {
            if (fd >= 0) ::close(fd);
            if (wakeFd >= 0) ::close(wakeFd);
        }
    };

    std::mutex mutex;
    std::map<std::uint64_t, std::shared_ptr<const Listener>> listeners;
    std::uint64_t nextID = 1;
    std::unique_ptr<Runner> runner;

    void run(Runner& runner) {
        pthread_setname_np(pthread_self(), "zv.mounts");
        for (;;) {
            std::array<pollfd, 2> fds{pollfd{runner.wakeFd, POLLIN, 0}, pollfd{runner.fd, POLLPRI, 0}};
            if (::poll(fds.data(), fds.size(), -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (fds[0].revents != 0) return;
            if ((fds[1].revents & (POLLPRI | POLLERR)) == 0) continue;
            std::vector<Mount> table = parse(readAll(runner.fd));
            std::vector<std::string> changed = changedMountPoints(runner.table, table);
            runner.table = std::move(table);
            if (changed.empty()) continue;
            std::vector<std::shared_ptr<const Listener>> targets;
            {
                std::lock_guard lock(mutex);
                for (auto& [id, listener] : listeners) targets.push_back(listener);
            }
            for (auto& listener : targets) (*listener)(changed);
        }
    }
};

MountTableMonitor::MountTableMonitor() : impl_(std::make_unique<Impl>()) {}

MountTableMonitor& MountTableMonitor::shared() {
    static auto* monitor = new MountTableMonitor();  // lives until the process ends
    return *monitor;
}

MountTableMonitor::Subscription MountTableMonitor::subscribe(Listener listener) {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->runner) {
        auto runner = std::make_unique<Impl::Runner>();
        runner->fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
        runner->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (runner->fd < 0 || runner->wakeFd < 0) return {};  // the runner's destructor closes what was opened
        runner->table = parse(readAll(runner->fd));
        Impl::Runner& r = *runner;
        runner->thread = std::thread([impl = impl_.get(), &r] { impl->run(r); });
        impl_->runner = std::move(runner);
    }
    const std::uint64_t id = impl_->nextID++;
    impl_->listeners.emplace(id, std::make_shared<const Listener>(std::move(listener)));
    return Subscription(this, id);
}

void MountTableMonitor::unsubscribe(std::uint64_t id) {
    std::unique_ptr<Impl::Runner> runner;
    {
        std::lock_guard lock(impl_->mutex);
        impl_->listeners.erase(id);
        if (impl_->listeners.empty()) runner = std::move(impl_->runner);
    }
    if (!runner) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(runner->wakeFd, &one, sizeof one);
    if (runner->thread.get_id() == std::this_thread::get_id()) {
        runner->thread.detach();
        (void)runner.release();  // the thread still uses it; it ends at its next wake-up check
        return;
    }
    runner->thread.join();
}

std::vector<MountTableMonitor::Mount> MountTableMonitor::parse(std::string_view text) {
    std::vector<Mount> mounts;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);

        // Fields: mount id, parent id, major:minor, root, mount point, ...
        std::array<std::string_view, 5> fields{};
        std::size_t count = 0;
        while (count < fields.size() && !line.empty()) {
            const std::size_t space = line.find(' ');
            fields[count++] = line.substr(0, space);
            line = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
        }
        if (count < fields.size()) continue;
        Mount mount;
        const auto [ptr, ec] = std::from_chars(fields[0].data(), fields[0].data() + fields[0].size(), mount.id);
        if (ec != std::errc()) continue;
        mount.mountPoint = unescape(fields[4]);
        mounts.push_back(std::move(mount));
    }
    return mounts;
}

std::vector<std::string> MountTableMonitor::changedMountPoints(const std::vector<Mount>& before,
                                                               const std::vector<Mount>& after) {
    auto key = [](const Mount& m) { return std::pair(m.id, m.mountPoint); };
    std::vector<std::pair<std::int64_t, std::string>> a, b;
    for (const auto& m : before) a.push_back(key(m));
    for (const auto& m : after) b.push_back(key(m));
    std::ranges::sort(a);
    std::ranges::sort(b);
    std::vector<std::pair<std::int64_t, std::string>> diff;
    std::ranges::set_symmetric_difference(a, b, std::back_inserter(diff));
    std::vector<std::string> points;
    for (auto& [id, point] : diff) {
        if (std::ranges::find(points, point) == points.end()) points.push_back(std::move(point));
    }
    return points;
}

}  // namespace zorvik::localfs
