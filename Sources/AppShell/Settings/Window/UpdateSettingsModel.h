#pragma once
// The software updater's state as the settings window shows it. The model reads the updater on
// creation, whenever the updater says it changed, and on every refresh; it never changes the
// updater's settings and never starts a check. Main thread only.

#include "FileKitCore/Concurrency/Observable.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

namespace zorvik::appshell {

class AppUpdater;

class UpdateSettingsModel : public std::enable_shared_from_this<UpdateSettingsModel> {
public:
    using TimePoint = std::chrono::system_clock::time_point;
    enum class Property : std::uint8_t { isAvailable, automaticChecks, automaticInstall, installSelectable, canCheckNow,
                                         lastCheck };

    // Installs itself as the updater's change hook (replacing any earlier one), then reads it.
    static std::shared_ptr<UpdateSettingsModel> make(std::shared_ptr<AppUpdater> updater);
    UpdateSettingsModel(const UpdateSettingsModel&) = delete;
    UpdateSettingsModel& operator=(const UpdateSettingsModel&) = delete;

    AppUpdater& updater() const { return *updater_; }
    bool isAvailable() const { return isAvailable_; }
    bool automaticChecks() const { return automaticChecks_; }
    bool automaticInstall() const { return automaticInstall_; }
    bool installSelectable() const { return installSelectable_; }
    bool canCheckNow() const { return canCheckNow_; }
    const std::optional<TimePoint>& lastCheck() const { return lastCheck_; }

    // Reads all six values again; observers hear only of values that changed.
    void refresh();

    filekitcore::Observable<Property>& changes() { return changes_; }

private:
    explicit UpdateSettingsModel(std::shared_ptr<AppUpdater> updater);
    template <class T>
    void assign(T& field, T value, Property property);

    std::shared_ptr<AppUpdater> updater_;
    bool isAvailable_ = false;
    bool automaticChecks_ = false;
    bool automaticInstall_ = false;
    bool installSelectable_ = false;
    bool canCheckNow_ = false;
    std::optional<TimePoint> lastCheck_;
    filekitcore::Observable<Property> changes_;
};

}  // namespace zorvik::appshell
