#pragma once
// A FUSE file system of a test, mounted on a folder and served by a multithreaded loop of its own
// until the mount goes away. Only for test programs built with libfuse3 (ZORVIK_HAVE_FUSE3), which
// include <fuse3/fuse.h> with their FUSE_USE_VERSION first.

#include <sys/mount.h>

#include <string>
#include <thread>
#include <vector>

namespace zorvik::testsupport {

class FuseMount {
public:
    // `data` is what the operations find as fuse_get_context()->private_data; `options` go to
    // the mount as "-o" arguments.
    FuseMount(std::string point, const fuse_operations& operations, void* data,
              const std::vector<std::string>& options = {})
        : point_(std::move(point)) {
        struct fuse_args args = FUSE_ARGS_INIT(0, nullptr);
        fuse_opt_add_arg(&args, "zorvik-fuse-test");
        for (const auto& option : options) {
            fuse_opt_add_arg(&args, "-o");
            fuse_opt_add_arg(&args, option.c_str());
        }
        fuse_ = fuse_new(&args, &operations, sizeof operations, data);
        fuse_opt_free_args(&args);
        if (fuse_ == nullptr) return;
        if (fuse_mount(fuse_, point_.c_str()) != 0) {
            fuse_destroy(fuse_);
            fuse_ = nullptr;
            return;
        }
        mounted_ = true;
        loop_ = std::thread([this] {
            struct fuse_loop_config* config = fuse_loop_cfg_create();
            fuse_loop_mt(fuse_, config);
            fuse_loop_cfg_destroy(config);
        });
    }
    ~FuseMount() {
        if (!mounted_) return;
        // The kernel side goes first: the loop ends once the connection is gone (after the last
        // open descriptor of an abandoned request is closed), then the session is torn down.
        ::umount2(point_.c_str(), MNT_DETACH);
        loop_.join();
        fuse_unmount(fuse_);
        fuse_destroy(fuse_);
    }
    FuseMount(const FuseMount&) = delete;
    FuseMount& operator=(const FuseMount&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& point() const { return point_; }

private:
    std::string point_;
    struct fuse* fuse_ = nullptr;
    bool mounted_ = false;
    std::thread loop_;
};

}  // namespace zorvik::testsupport
