#include "AppShell/Keymap/KeymapEditorWindowController.h"

#include "AppShell/Keymap/KeyCaptureField.h"
#include "AppShell/Keymap/KeymapEditorAlerts.h"
#include "AppShell/Keymap/KeymapEditorModel.h"
#include "AppShell/Keymap/KeymapEditorView.h"
#include "AppShell/Keymap/KeymapStorage.h"
#include "AppShell/Windows/SmallWindow.h"
#include "AppShell/Windows/WindowSheets.h"
#include "Commands/CommandRegistry.h"
#include "Commands/Localization.h"

#include <QCloseEvent>
#include <QPointer>
#include <QVBoxLayout>

namespace zorvik::appshell {

void KeymapEditorWindow::closeEvent(QCloseEvent* event) {
    if (shouldClose && !shouldClose()) return event->ignore();
    TopicWindow::closeEvent(event);
}

KeymapEditorWindowController::KeymapEditorWindowController(KeymapStorage& storage, commands::CommandRegistry registry,
                                                           std::function<void()> keymapDidChange,
                                                           filekitcore::MainQueue& mainQueue,
                                                           platform::UserDefaults* frames,
                                                           std::string frameAutosaveName)
    : alerts_(std::make_shared<KeymapEditorAlerts>()) {
    KeymapEditorModel::Hooks hooks;
    hooks.readSnapshot = [&storage] { return storage.readSnapshot(); };
    hooks.writeFile = [&storage](const commands::Keymap& keymap, const KeymapFingerprint& expected,
                                 bool replaceForeign) -> std::expected<KeymapStorage::SaveOutcome, filekitcore::AnyError> {
        auto outcome = storage.save(keymap, expected, replaceForeign);
        if (!outcome) return std::unexpected(filekitcore::AnyError(outcome.error()));
        return *outcome;
    };
    hooks.trashFile = [&storage] { return storage.reset(); };
    hooks.didSave = std::move(keymapDidChange);
    hooks.confirm = [weak = std::weak_ptr<KeymapEditorAlerts>(alerts_)](KeymapEditorQuestion question,
                                                                        KeymapEditorModel::Reply reply) {
        if (auto alerts = weak.lock()) return alerts->confirm(question, std::move(reply));
        reply(KeymapEditorAnswer::cancel);
    };
    hooks.holdHeldKey = [] { KeyCaptureAftermath::holdCurrentKeyDown(); };
    model_ = KeymapEditorModel::make(std::move(registry), std::move(hooks), mainQueue);
    build(frames, frameAutosaveName);
    alerts_->setWindow(window_);
}

KeymapEditorWindowController::KeymapEditorWindowController(std::shared_ptr<KeymapEditorModel> model,
                                                           platform::UserDefaults* frames,
                                                           std::string frameAutosaveName)
    : model_(std::move(model)) {
    build(frames, frameAutosaveName);
}

KeymapEditorWindowController::~KeymapEditorWindowController() {
    isWindowVisible = [] { return false; };
    bringToFront = [] {};
    delete window_;
}

void KeymapEditorWindowController::build(platform::UserDefaults* frames, const std::string& frameAutosaveName) {
    window_ = new KeymapEditorWindow;
    window_->setHelpTopic(HelpTopic::settings);
    window_->setHelpAnchor("belegung-bearbeiten");
    window_->setWindowTitle(
        QString::fromStdString(commands::localized(commands::LocalizationValue("Tastaturbelegung"))));
    view_ = new KeymapEditorView(model_);
    auto* layout = new QVBoxLayout(window_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view_);
    window_->setMinimumSize(640, 480);
    window_->resize(window_->sizeHint().expandedTo(QSize(640, 480)));
    window_->saveAction = [weak = std::weak_ptr<KeymapEditorModel>(model_)] {
        auto model = weak.lock();
        if (model && model->canSave()) model->save();
    };
    window_->shouldClose = [this] { return windowShouldClose(); };
    // Escape leaves a clean editor; unsaved edits stay until Ctrl+W asks about them.
    window_->escapeCloses = [this] { return !model_->draft().isDirty() && !model_->captureTarget(); };
    SmallWindow::keepFrame(*window_, frames, frameAutosaveName);

    QPointer<KeymapEditorWindow> window(window_);
    isWindowVisible = [window] { return window && (window->isVisible() || window->isMinimized()); };
    bringToFront = [this, window] {
        if (window) orderFront();
    };
}

void KeymapEditorWindowController::show() {
    prepareForShow();
    orderFront();
}

void KeymapEditorWindowController::orderFront() {
    if (window_->isMinimized()) window_->setWindowState(window_->windowState() & ~Qt::WindowMinimized);
    SmallWindow::bringToFront(*window_);
}

void KeymapEditorWindowController::prepareForShow() {
    if (isWindowVisible()) return;
    if (model_->keepsUnsavedEdits()) return;
    model_->apply(KeymapEditorModel::start(model_->readSnapshot()));
}

bool KeymapEditorWindowController::hasUnsavedDraft() const { return model_->keepsUnsavedEdits() && isWindowVisible(); }

bool KeymapEditorWindowController::windowShouldClose() {
    // A window with a question up keeps it: the answer decides.
    if (hasOpenSheet(*window_)) return false;
    if (!model_->keepsUnsavedEdits()) return true;
    model_->requestClose([window = QPointer<KeymapEditorWindow>(window_)] {
        if (window) window->close();
    });
    return false;
}

void KeymapEditorWindowController::confirmLeavingForQuit(std::function<void(bool)> completion) {
    if (!hasUnsavedDraft()) return completion(true);
    bringToFront();
    model_->endCapture();
    if (!model_->keepsUnsavedEdits()) return completion(true);
    model_->requestLeave(std::move(completion));
}

}  // namespace zorvik::appshell
