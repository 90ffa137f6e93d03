#pragma once
// A FUSE file system that passes everything to a folder (its backing) but has no user
// attributes, no hard links and no rename flags: the kind of volume a desktop's FUSE mounts give.
// Only for test programs built with libfuse3, which include <fuse3/fuse.h> with their
// FUSE_USE_VERSION first. One backing folder per process at a time.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>

namespace zorvik::testsupport::passthrough {

inline std::string backing;  // the folder behind the mount

inline std::string real(const char* path) { return backing + path; }
inline int fail(int result) { return result < 0 ? -errno : result; }

inline int getattr(const char* p, struct stat* st, struct fuse_file_info*) { return fail(::lstat(real(p).c_str(), st)); }
inline int readdir(const char* p, void* buffer, fuse_fill_dir_t fill, off_t, struct fuse_file_info*,
                   enum fuse_readdir_flags) {
    DIR* dir = ::opendir(real(p).c_str());
    if (dir == nullptr) return -errno;
    while (const dirent* e = ::readdir(dir)) fill(buffer, e->d_name, nullptr, 0, static_cast<fuse_fill_dir_flags>(0));
    ::closedir(dir);
    return 0;
}
inline int mkdir(const char* p, mode_t mode) { return fail(::mkdir(real(p).c_str(), mode)); }
inline int unlink(const char* p) { return fail(::unlink(real(p).c_str())); }
inline int rmdir(const char* p) { return fail(::rmdir(real(p).c_str())); }
inline int symlink(const char* to, const char* p) { return fail(::symlink(to, real(p).c_str())); }
inline int rename(const char* from, const char* to, unsigned flags) {
    if (flags != 0) return -EINVAL;  // no exclusive rename, no exchange
    return fail(::rename(real(from).c_str(), real(to).c_str()));
}
inline int chmod(const char* p, mode_t mode, struct fuse_file_info*) { return fail(::chmod(real(p).c_str(), mode)); }
inline int utimens(const char* p, const struct timespec ts[2], struct fuse_file_info*) {
    return fail(::utimensat(AT_FDCWD, real(p).c_str(), ts, AT_SYMLINK_NOFOLLOW));
}
inline int create(const char* p, mode_t mode, struct fuse_file_info* fi) {
    const int fd = ::open(real(p).c_str(), fi->flags | O_CREAT, mode);
    if (fd < 0) return -errno;
    fi->fh = static_cast<std::uint64_t>(fd);
    return 0;
}
inline int open(const char* p, struct fuse_file_info* fi) {
    const int fd = ::open(real(p).c_str(), fi->flags);
    if (fd < 0) return -errno;
    fi->fh = static_cast<std::uint64_t>(fd);
    return 0;
}
inline int read(const char*, char* b, size_t n, off_t at, struct fuse_file_info* fi) {
    return fail(static_cast<int>(::pread(static_cast<int>(fi->fh), b, n, at)));
}
inline int write(const char*, const char* b, size_t n, off_t at, struct fuse_file_info* fi) {
    return fail(static_cast<int>(::pwrite(static_cast<int>(fi->fh), b, n, at)));
}
inline int release(const char*, struct fuse_file_info* fi) { return fail(::close(static_cast<int>(fi->fh))); }
inline int fsync(const char*, int, struct fuse_file_info* fi) { return fail(::fsync(static_cast<int>(fi->fh))); }

// The operations; there is no `link`, so linkat(2) fails with ENOSYS.
inline const fuse_operations& operations() {
    static const fuse_operations ops = [] {
        fuse_operations o{};
        o.getattr = getattr;
        o.readdir = readdir;
        o.mkdir = mkdir;
        o.unlink = unlink;
        o.rmdir = rmdir;
        o.symlink = symlink;
        o.rename = rename;
        o.chmod = chmod;
        o.utimens = utimens;
        o.create = create;
        o.open = open;
        o.read = read;
        o.write = write;
        o.release = release;
        o.fsync = fsync;
        return o;
    }();
    return ops;
}

// The same on a volume that removes a name at once, even while a descriptor on it is still open:
// a killed program's descriptors are released by the kernel only after it has gone, and until then
// a name removed meanwhile would stand as a ".fuse_hidden" file.
inline const fuse_operations& operationsRemovingAtOnce() {
    static const fuse_operations ops = [] {
        fuse_operations o = operations();
        o.init = [](struct fuse_conn_info*, struct fuse_config* config) -> void* {
            config->hard_remove = 1;
            return fuse_get_context()->private_data;
        };
        return o;
    }();
    return ops;
}

}  // namespace zorvik::testsupport::passthrough
