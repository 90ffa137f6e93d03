// Extraction onto a volume without user attributes, hard links or rename flags: a FUSE file
// system made here that passes everything else through to a folder.

#include "FileOps/Extraction/ArchiveExtractWriter.h"
#include "FileOps/Extraction/ExtractionFixture.h"
#include "FileOps/Extraction/QuarantineInheritance.h"
#include "LocalFS/Support/ChildProcess.h"
#include "Platform/TempFolder.h"

#include <gtest/gtest.h>

#ifdef ZORVIK_HAVE_FUSE3

#define FUSE_USE_VERSION 312
#include <dirent.h>
#include <fcntl.h>
#include <fuse3/fuse.h>
#include "Support/FuseMount.h"
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

using namespace zorvik::fileops;
using namespace zorvik::fileops::testing;
using zorvik::filekitcore::CommitMode;
using zorvik::filekitcore::FSPath;
namespace fs = std::filesystem;
using W = ArchiveExtractWriter;

namespace ZORVIK_UNITY_ID {

std::string backing;  // the folder behind the mount

std::string real(const char* path) { return backing + path; }
int fail(int result) { return result < 0 ? -errno : result; }

int getattr(const char* p, struct stat* st, struct fuse_file_info*) { return fail(::lstat(real(p).c_str(), st)); }
int readdir(const char* p, void* buffer, fuse_fill_dir_t fill, off_t, struct fuse_file_info*, enum fuse_readdir_flags) {
    DIR* dir = ::opendir(real(p).c_str());
    if (dir == nullptr) return -errno;
    while (const dirent* e = ::readdir(dir)) fill(buffer, e->d_name, nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    ::closedir(dir);
    return 0;
}
int mkdir(const char* p, mode_t mode) { return fail(::mkdir(real(p).c_str(), mode)); }
int unlink(const char* p) { return fail(::unlink(real(p).c_str())); }
int rmdir(const char* p) { return fail(::rmdir(real(p).c_str())); }
int symlink(const char* to, const char* p) { return fail(::symlink(to, real(p).c_str())); }
int rename(const char* from, const char* to, unsigned flags) {
    if (flags != 0) return -EINVAL;  // no exclusive rename, no exchange
    return fail(::rename(real(from).c_str(), real(to).c_str()));
}
int chmod(const char* p, mode_t mode, struct fuse_file_info*) { return fail(::chmod(real(p).c_str(), mode)); }
int utimens(const char* p, const struct timespec ts[2], struct fuse_file_info*) {
    return fail(::utimensat(AT_FDCWD, real(p).c_str(), ts, AT_SYMLINK_NOFOLLOW));
}
int create(const char* p, mode_t mode, struct fuse_file_info* fi) {
    const int fd = ::open(real(p).c_str(), fi->flags | O_CREAT, mode);
    if (fd < 0) return -errno;
    fi->fh = static_cast<std::uint64_t>(fd);
    return 0;
}
int open(const char* p, struct fuse_file_info* fi) {
    const int fd = ::open(real(p).c_str(), fi->flags);
    if (fd < 0) return -errno;
    fi->fh = static_cast<std::uint64_t>(fd);
    return 0;
}
int read(const char*, char* b, size_t n, off_t at, struct fuse_file_info* fi) {
    return fail(static_cast<int>(::pread(static_cast<int>(fi->fh), b, n, at)));
}
int write(const char*, const char* b, size_t n, off_t at, struct fuse_file_info* fi) {
    return fail(static_cast<int>(::pwrite(static_cast<int>(fi->fh), b, n, at)));
}
int release(const char*, struct fuse_file_info* fi) { return fail(::close(static_cast<int>(fi->fh))); }
int fsync(const char*, int, struct fuse_file_info* fi) { return fail(::fsync(static_cast<int>(fi->fh))); }

const fuse_operations& passThrough() {
    static const fuse_operations operations = [] {
        fuse_operations ops{};
        ops.getattr = getattr;
        ops.readdir = readdir;
        ops.mkdir = mkdir;
        ops.unlink = unlink;
        ops.rmdir = rmdir;
        ops.symlink = symlink;
        ops.rename = rename;
        ops.chmod = chmod;
        ops.utimens = utimens;
        ops.create = create;
        ops.open = open;
        ops.read = read;
        ops.write = write;
        ops.release = release;
        ops.fsync = fsync;
        return ops;
    }();
    return operations;
}

TEST(ExtractionOnAPlainVolume, MarksAreDroppedAndCreateClaimsTheNameWithAPlaceholder) {
    zorvik::localfs::writetests::runInFreshProcess(
        [] {
            zorvik::platform::testing::TempFolder dir;
            fs::create_directories(dir.path() / "store");
            std::ofstream(dir.path() / "store" / "archive") << "zip";
            const fs::path mnt = dir.path() / "mnt";
            fs::create_directories(mnt);
            backing = (dir.path() / "store").string();
            zorvik::testsupport::FuseMount mount(mnt.string(), passThrough(), nullptr);
            if (!mount.mounted()) GTEST_SKIP() << "cannot mount a FUSE file system here";

            EXPECT_EQ(*QuarantineInheritance::value((mnt / "archive").string()), std::nullopt);
            EXPECT_TRUE(QuarantineInheritance::apply(QuarantineValue{'u'}, (mnt / "archive").string()));

            const FSPath root = FSPath::local(mnt.string());
            W::FileContext context;
            context.quarantine = QuarantineValue{'u'};
            context.declaredBytes = 5;
            BytesSource source("bytes");
            auto written = W::writeFile({"f"}, root, CommitMode::create, source, W::FileMetadata(0640, std::nullopt), context);
            ASSERT_TRUE(written) << written.error().describe();
            EXPECT_TRUE(W::makeDirectory({"d"}, root, QuarantineValue{'u'}));

            BytesSource again("other");
            EXPECT_EQ(W::writeFile({"f"}, root, CommitMode::create, again, W::FileMetadata(0640, std::nullopt), context)
                          .error()
                          .errnoValue(),
                      EEXIST);
            std::ifstream in(dir.path() / "store" / "f");
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            EXPECT_EQ(text, "bytes");
            std::vector<std::string> names;
            // A file removed while still open through the mount stays as ".fuse_hidden…" until the
            // kernel's release reaches the file system, which it does after the close, not with it.
            for (const auto& e : fs::directory_iterator(dir.path() / "store"))
                if (!e.path().filename().string().starts_with(".fuse_hidden")) names.push_back(e.path().filename().string());
            std::ranges::sort(names);
            EXPECT_EQ(names, (std::vector<std::string>{"archive", "d", "f"}));
        },
        std::chrono::seconds(120));
}

}  // namespace ZORVIK_UNITY_ID

#else

namespace ZORVIK_UNITY_ID {
TEST(ExtractionOnAPlainVolume, NeedsLibfuse3) { GTEST_SKIP() << "built without libfuse3"; }
}  // namespace ZORVIK_UNITY_ID

#endif
