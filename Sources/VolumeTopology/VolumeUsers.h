#pragma once
// Unmounting a volume and naming the processes that keep it busy: the outcome of one unmount,
// the report that joins it with the busy processes, and the two interfaces behind them.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zorvik::volumetopology {

struct UnmountOutcome {
    enum class Kind : std::uint8_t { refused, unmounted, timedOut };
    Kind kind = Kind::refused;
    std::int32_t errnoValue = 0;  // for refused only

    static UnmountOutcome refused(std::int32_t code) { return {Kind::refused, code}; }
    static UnmountOutcome unmounted() { return {Kind::unmounted, 0}; }
    static UnmountOutcome timedOut() { return {Kind::timedOut, 0}; }

    // The case name; "refused(errno: 16)" for a refusal.
    std::string text() const;
    bool operator==(const UnmountOutcome&) const = default;
};

struct VolumeUser {
    std::int32_t pid = 0;
    std::string name;
    bool operator==(const VolumeUser&) const = default;
};

struct EjectReport {
    UnmountOutcome outcome;
    std::vector<VolumeUser> users;
    bool operator==(const EjectReport&) const = default;
};

class VolumeUnmounting {
public:
    virtual ~VolumeUnmounting() = default;
    // Blocking; every problem is an outcome.
    virtual UnmountOutcome unmount(const std::string& mountPoint) = 0;
};

class VolumeUserListing {
public:
    virtual ~VolumeUserListing() = default;
    // Blocking; never fails: empty when nothing can be found.
    virtual std::vector<VolumeUser> users(const std::string& mountPoint) = 0;
};

// The processes whose working folder, root, open files or mapped files lie on the volume mounted
// at the mount point, read from /proc; this process is never listed, each process once, in
// ascending process id. A process without a readable name is "pid <id>".
class ProcVolumeUsers final : public VolumeUserListing {
public:
    explicit ProcVolumeUsers(std::string procRoot = "/proc");
    std::vector<VolumeUser> users(const std::string& mountPoint) override;

private:
    std::string procRoot_;
};

}  // namespace zorvik::volumetopology
