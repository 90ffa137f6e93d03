#pragma once
// A small file system mounted for one test: a tmpfs, an xfs or btrfs image on a loop device
// (both can clone), an ext4 image with case folding available (chattr +F on a folder), or a
// plain 64 MiB ext4 image without blocks reserved for root (so that root sees it fill up). Mounting needs root and a machine that allows it; make() says why not
// otherwise, and the test skips. A test program that mounts runs in a mount namespace of its own
// (entered before main, while it has one thread), so that a crashed test leaves no mount behind.

#include "Support/PrivateMountNamespace.h"

#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

namespace zorvik::localfs::writetests {

class ScratchMount {
public:
    enum class Kind { tmpfs, cloning, casefold, smallExt4 };

    static std::unique_ptr<ScratchMount> make(Kind kind, std::string& whyNot) {
        if (::geteuid() != 0) {
            whyNot = "mounting a file system needs root";
            return nullptr;
        }
        std::string pattern = (std::filesystem::temp_directory_path() / "zorvik-mount-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            whyNot = "no temporary folder";
            return nullptr;
        }
        std::unique_ptr<ScratchMount> mount(new ScratchMount(pattern));
        if (kind == Kind::tmpfs) {
            if (::mount("tmpfs", pattern.c_str(), "tmpfs", 0, "size=64m,mode=0755") != 0) {
                whyNot = "mount -t tmpfs is not permitted here";
                return nullptr;
            }
            mount->mounted_ = true;
            return mount;
        }
        mount->image_ = pattern + ".img";
        const std::string image = mount->image_;
        const std::string quiet = " >/dev/null 2>&1";
        if (kind == Kind::casefold || kind == Kind::smallExt4) {
            const std::string options = kind == Kind::casefold ? "-O casefold " : "-m 0 ";
            if (std::system(("truncate -s 64M " + image + " && mkfs.ext4 -q " + options + image + quiet +
                             " && mount -o loop " + image + " " + pattern + quiet)
                                .c_str()) != 0) {
                whyNot = kind == Kind::casefold ? "no loop-mounted ext4 image with case folding could be made here"
                                                : "no loop-mounted ext4 image could be made here";
                return nullptr;
            }
            mount->mounted_ = true;
            return mount;
        }
        const bool xfs = std::system(("truncate -s 320M " + image + " && mkfs.xfs -q -m reflink=1 " + image + quiet +
                                      " && mount -o loop " + image + " " + pattern + quiet)
                                         .c_str()) == 0;
        if (!xfs) {
            const bool btrfs = std::system(("rm -f " + image + " && truncate -s 256M " + image + " && mkfs.btrfs -q " +
                                            image + quiet + " && mount -o loop " + image + " " + pattern + quiet)
                                               .c_str()) == 0;
            if (!btrfs) {
                whyNot = "no loop-mounted xfs (mkfs.xfs -m reflink=1) or btrfs image could be made here";
                return nullptr;
            }
        }
        mount->mounted_ = true;
        return mount;
    }

    ~ScratchMount() {
        if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
        std::error_code ec;
        std::filesystem::remove(path_, ec);
        if (!image_.empty()) std::filesystem::remove(image_, ec);
    }
    ScratchMount(const ScratchMount&) = delete;
    ScratchMount& operator=(const ScratchMount&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    explicit ScratchMount(std::filesystem::path path) : path_(std::move(path)) {}
    std::filesystem::path path_;
    std::string image_;
    bool mounted_ = false;
};

}  // namespace zorvik::localfs::writetests
