#pragma once
// Notices of volumes that were mounted or unmounted, delivered on the main thread. Views that keep
// something per volume (icons, free space, the volume menu) listen through this interface; the
// application's implementation follows the mount table.

#include "FileKitCore/Concurrency/Observable.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zorvik::filekitcore {
class MainQueue;
}

namespace zorvik::localfs {

class VolumeNotifications {
public:
    // The mount points that came or went since the previous notice.
    using Handler = std::function<void(const std::vector<std::string>& mountPoints)>;

    virtual ~VolumeNotifications() = default;
    // The handler runs on the main thread until the subscription ends.
    [[nodiscard]] virtual filekitcore::Subscription observe(Handler handler) = 0;
};

// Follows the process's mount table; notices are posted to `mainQueue`.
class MountTableVolumeNotifications final : public VolumeNotifications {
public:
    explicit MountTableVolumeNotifications(filekitcore::MainQueue& mainQueue);
    ~MountTableVolumeNotifications() override;
    filekitcore::Subscription observe(Handler handler) override;

private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace zorvik::localfs
