#include "LocalFS/Watching/SingleFolderWatcher.h"

#include <array>
#include <cerrno>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <thread>
#include <unistd.h>

namespace zorvik::localfs {

using namespace filekitcore;

namespace {

// Entries created, deleted or moved in the folder, its attributes, its own deletion or move.
constexpr std::uint32_t kFolderNodeMask =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

}  // namespace

// The event source on a descriptor: a thread that reports every readable batch as one notice and,
// when cancelled, hands the descriptor to the closer.
struct SingleFolderWatcher::Source {
    int fd;
    int wakeFd;
    std::thread thread;

    Source(int descriptor, int wakeDescriptor, FSPath path, WatchSink::Continuation out, Closer closer)
        : fd(descriptor), wakeFd(wakeDescriptor) {
        thread = std::thread([this, path = std::move(path), out = std::move(out), closer = std::move(closer)]() mutable {
            pthread_setname_np(pthread_self(), "zv.onefolder");
            run(path, out);
            closer(fd);
        });
    }

    // Ends the thread; the closer has run when this returns.
    void cancel() {
        const std::uint64_t one = 1;
        if (wakeFd >= 0) {
            [[maybe_unused]] ssize_t n = ::write(wakeFd, &one, sizeof one);
        }
        thread.join();
        if (wakeFd >= 0) ::close(wakeFd);
    }

    void run(const FSPath& path, WatchSink::Continuation& out) {
        alignas(inotify_event) std::array<char, 16 * 1024> buffer{};
        bool readable = true;  // false once the descriptor reported its end
        for (;;) {
            std::array<pollfd, 2> fds{pollfd{wakeFd, POLLIN, 0}, pollfd{readable ? fd : -1, POLLIN, 0}};
            if (::poll(fds.data(), fds.size(), -1) < 0) {
                if (errno == EINTR) continue;
                if (wakeFd < 0) return;
                readable = false;
                continue;
            }
            if (fds[0].revents != 0 || wakeFd < 0) return;
            if (fds[1].revents == 0) continue;
            const ssize_t n = ::read(fd, buffer.data(), buffer.size());
            if (n > 0) {
                out.yield(FSChange::invalidated(path));
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                readable = false;
            }
        }
    }
};

SingleFolderWatcher::SingleFolderWatcher(FSPath path, std::optional<WatchSink::Continuation> output)
    : SingleFolderWatcher(std::move(path), &SingleFolderWatcher::openForEvents, &SingleFolderWatcher::closeDescriptor,
                          std::move(output)) {}

SingleFolderWatcher::SingleFolderWatcher(FSPath path, Opener opener, Closer closer,
                                         std::optional<WatchSink::Continuation> output)
    : path_(std::move(path)), opener_(std::move(opener)), closer_(std::move(closer)), sink_(std::move(output)) {}

SingleFolderWatcher::~SingleFolderWatcher() { stop(); }

bool SingleFolderWatcher::start() {
    {
        std::lock_guard lock(mutex_);
        if (stopped_ || starting_ || source_) return source_ != nullptr && !stopped_;
        starting_ = true;
    }
    const int fd = opener_(path_.posix());

    std::lock_guard lock(mutex_);
    starting_ = false;
    if (fd < 0) return false;
    // Without a wake-up descriptor the thread could not be stopped: the caller polls instead.
    const int wakeFd = stopped_ ? -1 : ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd < 0) {
        closer_(fd);
        return false;
    }
    source_ = std::make_unique<Source>(fd, wakeFd, path_, sink_.continuation(), closer_);
    fd_ = fd;
    return true;
}

void SingleFolderWatcher::stop() {
    std::unique_ptr<Source> source;
    {
        std::lock_guard lock(mutex_);
        stopped_ = true;
        source = std::move(source_);
        fd_ = -1;
    }
    if (source) source->cancel();
    sink_.finishOwn();
}

int SingleFolderWatcher::descriptor() const {
    std::lock_guard lock(mutex_);
    return fd_;
}

int SingleFolderWatcher::openForEvents(const std::string& posix) {
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return -1;
    if (::inotify_add_watch(fd, posix.c_str(), kFolderNodeMask) < 0) {
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

void SingleFolderWatcher::closeDescriptor(int fd) { ::close(fd); }

}  // namespace zorvik::localfs
