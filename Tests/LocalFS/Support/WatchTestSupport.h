#pragma once
// Temporary folders on real file systems and bounded waits on notice streams.

#include "FileKitCore/Listing.h"
#include "FileKitCore/Concurrency/Stream.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace zorvik::testsupport {

using namespace std::chrono_literals;

// A fresh folder below `base`, removed with everything in it at the end.
class TempFolder {
public:
    explicit TempFolder(const std::string& base = defaultBase()) {
        std::string pattern = base + "/zvwatch-XXXXXX";
        if (char* made = ::mkdtemp(pattern.data())) path_ = made;
    }
    ~TempFolder() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    bool valid() const { return !path_.empty(); }
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

    static std::string defaultBase() {
        const char* tmp = std::getenv("TMPDIR");
        return tmp && *tmp ? tmp : "/tmp";
    }

private:
    std::string path_;
};

// Folders on the kinds of file system this machine offers for tests: the temporary folder's
// (ext4 or overlay, usually) and a tmpfs when /dev/shm is one.
inline std::vector<std::string> watchTestBases() {
    std::vector<std::string> bases{TempFolder::defaultBase()};
    struct stat st {};
    if (::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && ::access("/dev/shm", W_OK) == 0) {
        bases.push_back("/dev/shm");
    }
    return bases;
}

inline void writeFile(const std::string& path, const std::string& bytes = {}) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    if (!bytes.empty()) [[maybe_unused]] auto n = ::write(fd, bytes.data(), bytes.size());
    ::close(fd);
}

// Writes into an existing file without creating, truncating or renaming anything.
inline void writeInPlace(const std::string& path, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return;
    [[maybe_unused]] auto n = ::pwrite(fd, bytes.data(), bytes.size(), 0);
    ::close(fd);
}

// What a bounded pull brought: a value, the stream's end, or nothing before the guard passed (the
// stream is cancelled then; the caller's test has failed by that time).
template <class T>
struct Pulled {
    std::optional<T> value;
    bool timedOut = false;
};

template <class T>
Pulled<T> pullWithin(filekitcore::Stream<T>& stream, std::chrono::milliseconds guard = 5s) {
    std::stop_source source;
    std::mutex mutex;
    std::condition_variable_any cv;
    std::jthread timer([&](std::stop_token done) {
        std::unique_lock lock(mutex);
        if (!cv.wait_for(lock, done, guard, [] { return false; }) && !done.stop_requested()) source.request_stop();
    });
    auto result = stream.next(source.get_token());
    timer.request_stop();
    timer.join();
    Pulled<T> pulled;
    pulled.timedOut = source.stop_requested();
    if (result && result->has_value() && !pulled.timedOut) pulled.value = std::move(**result);
    return pulled;
}

// The next element of `stream`, none at its end or when `guard` passed first.
template <class T>
std::optional<T> nextWithin(filekitcore::Stream<T>& stream, std::chrono::milliseconds guard = 5s) {
    return pullWithin(stream, guard).value;
}

// Whether the stream ends within `guard`, after any elements still buffered.
template <class T>
bool endsWithin(filekitcore::Stream<T>& stream, std::chrono::milliseconds guard = 5s) {
    for (;;) {
        auto pulled = pullWithin(stream, guard);
        if (pulled.timedOut) return false;
        if (!pulled.value) return true;
    }
}

// Notices waiting in an unbounded stream: yields a marker through `continuation` and counts what
// comes before it.
inline int pendingNotices(filekitcore::Stream<filekitcore::FSChange>& stream,
                          filekitcore::StreamContinuation<filekitcore::FSChange>& continuation) {
    const auto marker = filekitcore::FSPath::local("/\x01marker");
    continuation.yield(filekitcore::FSChange::invalidated(marker));
    int count = 0;
    for (;;) {
        auto change = nextWithin(stream);
        if (!change || change->path.sameSpelling(marker)) return count;
        ++count;
    }
}

}  // namespace zorvik::testsupport
