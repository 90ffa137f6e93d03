#pragma once
// The facts about the volume under a pane's folder that take a moment to learn: how the folder
// is watched (the path bar's watcher dot) and whether it lies on a read-only share (the tab's
// flag), and the list of mounted volumes. Each question is asked anew on every change of
// location; an answer that arrives after a later change of location, or after a cancellation,
// is dropped. Main thread only; the resolver and the listing answer on the main thread.

#include "Commands/Pane/PaneStoreTypes.h"
#include "FileKitCore/Paths/FSPath.h"
#include "FileKitCore/Uuid.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace zorvik::commands {
class PaneStore;
class VolumeResolver;
}  // namespace zorvik::commands

namespace zorvik::paneui {

class VolumeListing;
struct VolumeEntry;

class PaneChrome : public std::enable_shared_from_this<PaneChrome> {
public:
    static std::shared_ptr<PaneChrome> make(std::shared_ptr<commands::PaneStore> store,
                                            std::shared_ptr<commands::VolumeResolver> volumes,
                                            std::shared_ptr<VolumeListing> listing);
    ~PaneChrome();

    // The pane now shows this real folder (local, on a server or in an archive).
    void locationDidChange(const filekitcore::FSPath& path);
    // The pane now shows a list that is no folder: answers on their way are dropped.
    void cancelPendingStatus();
    // Runs `done` once the questions asked last have their answers (or were dropped); at once when
    // none is open.
    void awaitStatusSettled(std::function<void()> done);
    // The mounted volumes as the listing answers them; none without a listing.
    void availableVolumes(std::function<void(std::vector<VolumeEntry>)> reply);

    std::int64_t generation() const { return generation_; }

private:
    struct Question;
    PaneChrome(std::shared_ptr<commands::PaneStore> store, std::shared_ptr<commands::VolumeResolver> volumes,
               std::shared_ptr<VolumeListing> listing);
    void finish(const std::shared_ptr<Question>& question);

    std::shared_ptr<commands::PaneStore> store_;
    std::shared_ptr<commands::VolumeResolver> resolver_;
    std::shared_ptr<VolumeListing> listing_;
    std::shared_ptr<Question> statusTask_;
    std::int64_t generation_ = 0;
    std::shared_ptr<Question> readOnlyTask_;
    std::vector<std::function<void()>> settledWaiters_;
};

}  // namespace zorvik::paneui
