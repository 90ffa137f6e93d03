#include "AppShell/Settings/Window/SettingsWindowModel.h"

#include "AppShell/Keymap/KeymapStorage.h"
#include "AppShell/Settings/Window/UpdateSettingsModel.h"
#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileKitCore/Concurrency/WorkerPool.h"
#include "PaneUI/Themes/ThemeFonts.h"

#include <QString>

namespace zorvik::appshell {

namespace {

std::vector<std::string> installedMonospaceFamilies() {
    std::vector<std::string> families;
    for (const QString& family : paneui::ZorvikTheme::installedMonospaceFontFamilies())
        families.push_back(family.toStdString());
    return families;
}

// A path as text to show: bytes that are not UTF-8 become replacement characters.
std::string shownPath(const std::filesystem::path& path) {
    const std::string& bytes = path.native();
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size())).toStdString();
}

}  // namespace

SettingsWindowModel::SettingsWindowModel(Parts parts) : parts_(std::move(parts)) {
    if (!parts_.fontFamilyLister) parts_.fontFamilyLister = &installedMonospaceFamilies;
    if (!parts_.workers) parts_.workers = &filekitcore::WorkerPool::general();
}

SettingsWindowModel::~SettingsWindowModel() = default;

std::shared_ptr<SettingsWindowModel> SettingsWindowModel::make(Parts parts) {
    std::shared_ptr<SettingsWindowModel> model(new SettingsWindowModel(std::move(parts)));
    model->observeKeymapRevision();
    return model;
}

template <class T>
void SettingsWindowModel::assign(T& field, T value, Property property) {
    if (field == value) return;
    field = std::move(value);
    changes_.notify(property);
}

void SettingsWindowModel::setKeymapErrorText(std::optional<std::string> text) {
    assign(keymapErrorText_, std::move(text), Property::keymapErrorText);
}

void SettingsWindowModel::openKeymapEditor() const {
    if (parts_.openKeymapEditor) parts_.openKeymapEditor();
}

void SettingsWindowModel::openFile(const std::filesystem::path& path) const {
    if (parts_.openFile) parts_.openFile(path);
}

void SettingsWindowModel::keymapDidChange() const {
    if (parts_.keymapDidChange) parts_.keymapDidChange();
}

void SettingsWindowModel::forgetVisits() const {
    if (parts_.forgetVisits) parts_.forgetVisits();
}

void SettingsWindowModel::refreshOnShow() {
    assign(keymapResetNotice_, std::optional<std::string>(), Property::keymapResetNotice);
    refreshKeymapStatus();
    parts_.updates->refresh();
    if (!fontListTaskStarted_) startFontListing();
}

void SettingsWindowModel::startFontListing() {
    assign(fontListTaskStarted_, true, Property::fontListTask);
    // The worker holds the model weakly: a model gone by the time the list arrives takes nothing.
    std::weak_ptr<SettingsWindowModel> weak = weak_from_this();
    parts_.workers->submit([weak, lister = parts_.fontFamilyLister, main = parts_.main] {
        auto families = lister();
        main->post([weak, families = std::move(families)]() mutable {
            if (auto self = weak.lock())
                self->assign(self->monospaceFamilies_, std::move(families), Property::monospaceFamilies);
        });
    });
}

void SettingsWindowModel::refreshKeymapStatus() {
    const KeymapStorage& storage = *parts_.keymap;
    assign(keymapHasOverride_, storage.hasOverride(), Property::keymapHasOverride);
    assign(keymapErrorText_, storage.loadError(), Property::keymapErrorText);
    assign(keymapShadowedText_, storage.shadowedNotice(), Property::keymapShadowedText);
}

void SettingsWindowModel::resetKeymap() {
    assign(keymapResetNotice_, std::optional<std::string>(), Property::keymapResetNotice);
    if (!parts_.confirmKeymapReset) return;
    parts_.confirmKeymapReset([weak = weak_from_this()] {
        if (auto self = weak.lock()) self->performKeymapReset();
    });
}

void SettingsWindowModel::performKeymapReset() {
    KeymapStorage& storage = *parts_.keymap;
    auto landing = storage.reset();
    if (!landing) {
        refreshKeymapStatus();
        assign(keymapErrorText_, std::optional<std::string>(KeymapStorage::describe(landing.error())),
               Property::keymapErrorText);
        return;
    }
    keymapDidChange();
    refreshKeymapStatus();
    const Landing& landed = storage.lastResetLanding();
    switch (landed.kind) {
        case Landing::Kind::trashed:
            assign(keymapResetNotice_, std::optional<std::string>("In den Papierkorb gelegt: " + shownPath(landed.url)),
                   Property::keymapResetNotice);
            break;
        case Landing::Kind::trashedUnknownLocation:
            assign(keymapResetNotice_, std::optional<std::string>("In den Papierkorb gelegt."),
                   Property::keymapResetNotice);
            break;
        case Landing::Kind::none: break;
    }
}

void SettingsWindowModel::observeKeymapRevision() {
    // The status is read again in a turn of the main queue of its own, never inside the
    // storage's notification.
    revisionWatch_ = parts_.keymap->changes().subscribe([this](KeymapStorage::Property property) {
        if (property != KeymapStorage::Property::revision) return;
        parts_.main->post([weak = weak_from_this()] {
            if (auto self = weak.lock()) self->refreshKeymapStatus();
        });
    });
}

}  // namespace zorvik::appshell
