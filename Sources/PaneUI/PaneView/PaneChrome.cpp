#include "PaneUI/PaneView/PaneChrome.h"

#include "Commands/CommandServices.h"
#include "Commands/Pane/PaneStore.h"
#include "PaneUI/PathBar/VolumeEntry.h"

namespace zorvik::paneui {

// One question on its way; `cancelled` drops its answer, `finished` marks that it ended.
struct PaneChrome::Question {
    bool cancelled = false;
    bool finished = false;
};

std::shared_ptr<PaneChrome> PaneChrome::make(std::shared_ptr<commands::PaneStore> store,
                                             std::shared_ptr<commands::VolumeResolver> volumes,
                                             std::shared_ptr<VolumeListing> listing) {
    return std::shared_ptr<PaneChrome>(new PaneChrome(std::move(store), std::move(volumes), std::move(listing)));
}

PaneChrome::PaneChrome(std::shared_ptr<commands::PaneStore> store, std::shared_ptr<commands::VolumeResolver> volumes,
                       std::shared_ptr<VolumeListing> listing)
    : store_(std::move(store)), resolver_(std::move(volumes)), listing_(std::move(listing)) {}

PaneChrome::~PaneChrome() = default;

void PaneChrome::locationDidChange(const filekitcore::FSPath& path) {
    if (statusTask_) statusTask_->cancelled = true;
    const std::int64_t generation = ++generation_;
    std::weak_ptr<PaneChrome> weak = weak_from_this();

    auto status = std::make_shared<Question>();
    statusTask_ = status;
    const filekitcore::Uuid tab = store_->stack().active().id;
    if (readOnlyTask_) readOnlyTask_->cancelled = true;
    auto readOnly = std::make_shared<Question>();
    readOnlyTask_ = readOnly;

    if (!resolver_) {
        finish(status);
        finish(readOnly);
        return;
    }
    resolver_->watcherStatus(path, [weak, status, generation](commands::WatcherStatus answer) {
        auto self = weak.lock();
        if (!self) return;
        if (!status->cancelled && self->generation_ == generation) self->store_->setWatcherStatus(answer);
        self->finish(status);
    });
    resolver_->isReadOnlyShare(path, [weak, readOnly, generation, tab](bool answer) {
        auto self = weak.lock();
        if (!self) return;
        // The answer belongs to the tab that was active when the location changed.
        if (!readOnly->cancelled && self->generation_ == generation) self->store_->setReadOnlyShare(answer, tab);
        self->finish(readOnly);
    });
}

void PaneChrome::cancelPendingStatus() {
    if (readOnlyTask_) readOnlyTask_->cancelled = true;
    if (statusTask_) statusTask_->cancelled = true;
    ++generation_;
    statusTask_.reset();
    finish(nullptr);
}

void PaneChrome::finish(const std::shared_ptr<Question>& question) {
    if (question) question->finished = true;
    const bool statusOpen = statusTask_ && !statusTask_->finished;
    const bool readOnlyOpen = readOnlyTask_ && !readOnlyTask_->finished && !readOnlyTask_->cancelled;
    if (statusOpen || readOnlyOpen) return;
    for (auto& waiter : std::exchange(settledWaiters_, {})) waiter();
}

void PaneChrome::awaitStatusSettled(std::function<void()> done) {
    const bool statusOpen = statusTask_ && !statusTask_->finished;
    const bool readOnlyOpen = readOnlyTask_ && !readOnlyTask_->finished && !readOnlyTask_->cancelled;
    if (!statusOpen && !readOnlyOpen) return done();
    settledWaiters_.push_back(std::move(done));
}

void PaneChrome::availableVolumes(std::function<void(std::vector<VolumeEntry>)> reply) {
    if (!listing_) return reply({});
    listing_->volumes(std::move(reply));
}

}  // namespace zorvik::paneui
