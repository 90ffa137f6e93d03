#pragma once
// One process-wide observer of the mount table (/proc/self/mountinfo). Listeners learn the mount
// points that were mounted or unmounted since the previous look. The observing thread runs while
// there are listeners.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::localfs {

class MountTableMonitor {
public:
    // Called on the monitor's thread with the mount points (real paths) that came or went. It must
    // return quickly and must not unsubscribe.
    using Listener = std::function<void(const std::vector<std::string>& changedMountPoints)>;

    struct Mount {
        std::int64_t id = 0;
        std::string mountPoint;
        bool operator==(const Mount&) const = default;
    };

    // Unsubscribes when destroyed.
    class Subscription {
    public:
        Subscription() = default;
        Subscription(Subscription&& other) noexcept;
        Subscription& operator=(Subscription&& other) noexcept;
        ~Subscription();
        void reset();

    private:
        friend class MountTableMonitor;
        Subscription(MountTableMonitor* monitor, std::uint64_t id) : monitor_(monitor), id_(id) {}
        MountTableMonitor* monitor_ = nullptr;
        std::uint64_t id_ = 0;
    };

    static MountTableMonitor& shared();

    // The listener hears of every change after this call returns. An empty subscription when the
    // mount table cannot be observed.
    Subscription subscribe(Listener listener);

    // The mounts of a mountinfo text, mount points unescaped.
    static std::vector<Mount> parse(std::string_view mountinfo);
    // The mount points present in one table and not the other (by mount id and point).
    static std::vector<std::string> changedMountPoints(const std::vector<Mount>& before, const std::vector<Mount>& after);

    MountTableMonitor(const MountTableMonitor&) = delete;
    MountTableMonitor& operator=(const MountTableMonitor&) = delete;

private:
    MountTableMonitor();
    void unsubscribe(std::uint64_t id);

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace zorvik::localfs
