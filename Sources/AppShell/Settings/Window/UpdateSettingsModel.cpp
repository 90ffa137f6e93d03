#include "AppShell/Settings/Window/UpdateSettingsModel.h"

#include "AppShell/Menu/AppUpdater.h"

namespace zorvik::appshell {

UpdateSettingsModel::UpdateSettingsModel(std::shared_ptr<AppUpdater> updater) : updater_(std::move(updater)) {}

std::shared_ptr<UpdateSettingsModel> UpdateSettingsModel::make(std::shared_ptr<AppUpdater> updater) {
    std::shared_ptr<UpdateSettingsModel> model(new UpdateSettingsModel(std::move(updater)));
    model->updater_->setOnChange([weak = std::weak_ptr<UpdateSettingsModel>(model)] {
        if (auto self = weak.lock()) self->refresh();
    });
    model->refresh();
    return model;
}

template <class T>
void UpdateSettingsModel::assign(T& field, T value, Property property) {
    if (field == value) return;
    field = std::move(value);
    changes_.notify(property);
}

void UpdateSettingsModel::refresh() {
    assign(isAvailable_, updater_->isAvailable(), Property::isAvailable);
    assign(automaticChecks_, updater_->automaticallyChecksForUpdates(), Property::automaticChecks);
    assign(automaticInstall_, updater_->automaticallyDownloadsUpdates(), Property::automaticInstall);
    assign(installSelectable_, updater_->allowsAutomaticUpdates(), Property::installSelectable);
    assign(canCheckNow_, updater_->canCheckForUpdates(), Property::canCheckNow);
    assign(lastCheck_, updater_->lastUpdateCheckDate(), Property::lastCheck);
}

}  // namespace zorvik::appshell
