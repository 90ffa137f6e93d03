#include "ArchiveFS/Support/ArchiveFixtures.h"
#include "CArchive/ArchiveShim.h"

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <csignal>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <thread>
#include <limits>
#include <memory>
#include <string>

namespace zorvik::archivefs {
namespace ZORVIK_UNITY_ID {

using testing::FD;
using testing::Scratch;

struct ReadHandle {
    struct archive* a = archive_read_new();
    ~ReadHandle() { archive_read_free(a); }
};

struct StreamFixture {
    Scratch scratch;
    FD fd{scratch.write("data", std::string(100, 'x'))};
    ReadHandle handle;
    zorvik_read_stream* stream = zorvik_read_stream_new(handle.a, fd.get(), 100, nullptr);
    ~StreamFixture() { zorvik_close_cb(handle.a, stream); }
};

TEST(ArchiveShim, BlockSizeHasAFloorOf4096) {
    Scratch scratch;
    FD fd(scratch.write("f", "abc"));
    ReadHandle h;
    for (auto [requested, expected] : {std::pair<size_t, size_t>{100, 4096}, {65536, 65536}}) {
        zorvik_read_stream* s = zorvik_read_stream_new(h.a, fd.get(), requested, nullptr);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->block_size, expected);
        EXPECT_EQ(s->seekable, 1);
        EXPECT_EQ(s->size, 3);
        zorvik_close_cb(h.a, s);
    }
}

TEST(ArchiveShim, PipeIsStreamedAndBadDescriptorFailsToOpen) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    FD readEnd(fds[0]), writeEnd(fds[1]);
    ReadHandle h;
    zorvik_read_stream* s = zorvik_read_stream_new(h.a, readEnd.get(), 0, nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->seekable, 0);
    // A pipe is read forwards with read(): positional reads would fail with ESPIPE.
    ASSERT_EQ(::write(writeEnd.get(), "hello", 5), 5);
    const void* buffer = nullptr;
    ASSERT_EQ(zorvik_read_cb(h.a, s, &buffer), 5);
    EXPECT_EQ(std::string(static_cast<const char*>(buffer), 5), "hello");
    zorvik_close_cb(h.a, s);

    ReadHandle bad;
    EXPECT_EQ(zorvik_archive_read_open_fd(bad.a, -1, 65536), ARCHIVE_FATAL);
    EXPECT_STREQ(archive_error_string(bad.a), "Cannot stat archive file");
}

std::atomic<int> signalsSeen{0};

// Whether the thread sleeps in the kernel (state S in its stat line).
bool sleeping(pid_t tid) {
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    std::getline(stat, line);
    auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'S';
}

TEST(ArchiveShim, InterruptedReadIsRepeated) {
    struct sigaction action {};
    action.sa_handler = [](int) { signalsSeen.fetch_add(1); };
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: the blocked read returns EINTR
    struct sigaction previous {};
    ASSERT_EQ(::sigaction(SIGUSR1, &action, &previous), 0);

    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    FD readEnd(fds[0]), writeEnd(fds[1]);
    ReadHandle h;
    zorvik_read_stream* s = zorvik_read_stream_new(h.a, readEnd.get(), 0, nullptr);
    std::atomic<pid_t> readerTid{0};
    ssize_t result = 0;
    std::string got;
    std::thread reader([&] {
        readerTid = static_cast<pid_t>(::syscall(SYS_gettid));
        const void* buffer = nullptr;
        result = zorvik_read_cb(h.a, s, &buffer);
        if (result > 0) got.assign(static_cast<const char*>(buffer), static_cast<size_t>(result));
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    auto waitUntilSleeping = [&] {
        while (readerTid == 0 || !sleeping(readerTid)) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::yield();
        }
        return true;
    };
    ASSERT_TRUE(waitUntilSleeping());
    ::pthread_kill(reader.native_handle(), SIGUSR1);
    while (signalsSeen == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    ASSERT_TRUE(waitUntilSleeping());  // blocked again after the interruption
    ASSERT_EQ(::write(writeEnd.get(), "data", 4), 4);
    reader.join();
    EXPECT_GE(signalsSeen.load(), 1);
    EXPECT_EQ(result, 4);
    EXPECT_EQ(got, "data");
    zorvik_close_cb(h.a, s);
    ::sigaction(SIGUSR1, &previous, nullptr);
}

TEST(ArchiveShim, TarOverAPipeReadsWithoutSeeking) {
    Scratch scratch;
    scratch.write("in/a.txt", "alpha");
    ASSERT_TRUE(scratch.run("tar cf a.tar -C in a.txt"));
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    FD readEnd(fds[0]);
    const std::string bytes = testing::readAll(scratch / "a.tar");
    ASSERT_LT(bytes.size(), 65536u);  // fits into the pipe's buffer
    ASSERT_EQ(::write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fds[1]);

    ReadHandle h;
    archive_read_support_format_tar(h.a);
    ASSERT_EQ(zorvik_archive_read_open_fd(h.a, readEnd.get(), 65536), ARCHIVE_OK);
    struct archive_entry* entry = nullptr;
    ASSERT_EQ(zorvik_archive_read_next_header(h.a, &entry), ARCHIVE_OK);
    EXPECT_STREQ(zorvik_archive_entry_pathname(entry), "a.txt");
}

struct SeekCase {
    int64_t start;
    int64_t offset;
    int whence;
    int64_t result;
    const char* error;
};

TEST(ArchiveShim, SeekTable) {
    const SeekCase cases[] = {
        {0, -10, SEEK_END, 90, nullptr},
        {0, -200, SEEK_END, ARCHIVE_FATAL, "Seek before start of archive file"},
        {0, 0, 7, ARCHIVE_FATAL, "Invalid seek request"},
        {10, std::numeric_limits<int64_t>::max(), SEEK_CUR, ARCHIVE_FATAL, "Seek beyond the representable range"},
        {10, 5, SEEK_CUR, 15, nullptr},
        {10, 500, SEEK_SET, 500, nullptr},  // beyond the end is accepted
    };
    for (const auto& c : cases) {
        StreamFixture f;
        f.stream->position = c.start;
        EXPECT_EQ(zorvik_seek_cb(f.handle.a, f.stream, c.offset, c.whence), c.result) << c.offset;
        if (c.error) {
            EXPECT_STREQ(archive_error_string(f.handle.a), c.error);
            EXPECT_EQ(f.stream->position, c.start);
        } else {
            EXPECT_EQ(f.stream->position, c.result);
        }
    }
    StreamFixture past;
    ASSERT_EQ(zorvik_seek_cb(past.handle.a, past.stream, 500, SEEK_SET), 500);
    const void* buffer = nullptr;
    EXPECT_EQ(zorvik_read_cb(past.handle.a, past.stream, &buffer), 0);
}

TEST(ArchiveShim, SkipStopsAtTheEnd) {
    const std::pair<int64_t, int64_t> cases[][2] = {
        {{90, 50}, {10, 100}}, {{100, 50}, {0, 100}}, {{150, 50}, {0, 150}}, {{0, 0}, {0, 0}}, {{0, -5}, {0, 0}}};
    for (const auto& c : cases) {
        StreamFixture f;
        f.stream->position = c[0].first;
        EXPECT_EQ(zorvik_skip_cb(f.handle.a, f.stream, c[0].second), c[1].first);
        EXPECT_EQ(f.stream->position, c[1].second);
    }
}

TEST(ArchiveShim, CounterSeesEveryByteOfAFullRead) {
    Scratch scratch;
    std::string bytes;
    for (int i = 0; i < 1000; ++i) bytes.push_back(static_cast<char>(i * 7));
    FD fd(scratch.write("raw.bin", bytes));
    int64_t counter = 0;
    ReadHandle h;
    archive_read_support_format_raw(h.a);
    ASSERT_EQ(zorvik_archive_read_open_fd_counting(h.a, fd.get(), 100, &counter), ARCHIVE_OK);
    struct archive_entry* entry = nullptr;
    ASSERT_EQ(zorvik_archive_read_next_header(h.a, &entry), ARCHIVE_OK);
    char buf[300];
    std::string read;
    for (la_ssize_t n; (n = archive_read_data(h.a, buf, sizeof buf)) > 0;) read.append(buf, static_cast<size_t>(n));
    EXPECT_EQ(read, bytes);
    EXPECT_EQ(counter, 1000);
    // The descriptor's own offset never moved.
    EXPECT_EQ(::lseek(fd.get(), 0, SEEK_CUR), 0);
}

TEST(ArchiveShim, WriteCallbackWritesEverythingOrNothing) {
    Scratch scratch;
    FD fd(scratch / "out", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC);
    struct archive* a = archive_write_new();
    void* box = std::malloc(sizeof(int));
    *static_cast<int*>(box) = fd.get();
    EXPECT_EQ(zorvik_write_cb(a, box, "", 0), 0);
    const std::string big(1 << 20, 'q');
    EXPECT_EQ(zorvik_write_cb(a, box, big.data(), big.size()), static_cast<ssize_t>(big.size()));
    zorvik_write_close_cb(a, box);
    archive_write_free(a);
    EXPECT_EQ(testing::readAll(scratch / "out"), big);
}

TEST(ArchiveShim, NameBytesEndAtANul) {
    struct archive_entry* entry = archive_entry_new();
    const char bytes[] = {'a', '\0', 'b'};
    zorvik_archive_entry_set_pathname_bytes(entry, bytes, 3);
    zorvik_archive_entry_set_symlink_bytes(entry, "target/x", 6);
    EXPECT_STREQ(zorvik_archive_entry_pathname(entry), "a");
    EXPECT_STREQ(zorvik_archive_entry_symlink(entry), "target");
    archive_entry_free(entry);
    entry = archive_entry_new();
    zorvik_archive_entry_set_hardlink_bytes(entry, "\xC3\xA4/x", 3);
    EXPECT_STREQ(zorvik_archive_entry_hardlink(entry), "\xC3\xA4/");
    archive_entry_free(entry);
}

}  // namespace
}  // namespace zorvik::archivefs
