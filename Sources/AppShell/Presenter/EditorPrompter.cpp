#include "AppShell/Presenter/EditorPrompter.h"

#include "AppShell/Presenter/SheetHost.h"
#include "AppShell/Presenter/SheetPresenter.h"
#include "AppShell/Sheets/SheetParts.h"
#include "Commands/DialogRequests.h"
#include "Commands/GermanFormat.h"
#include "Commands/Localization.h"
#include "PaneUI/Themes/PaneUIText.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>

#include <sys/stat.h>

#include <algorithm>
#include <utility>

namespace zorvik::appshell {

namespace {

using commands::localized;
using commands::LocalizationValue;
using ButtonKey = ChoiceButton::Key;

std::string id(std::string_view value) { return std::string(value); }

ChoiceButton button(std::string_view answer, const char* title, bool destructive, ButtonKey key) {
    return {.id = id(answer), .title = localized(title), .isDestructive = destructive, .key = key};
}

// The last piece of a path split at "/", empty pieces dropped; the whole text when none is left.
std::string fileName(const std::string& path) {
    std::string last;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        if (end > start) last = path.substr(start, end - start);
        start = end + 1;
    }
    return last.empty() ? path : last;
}

bool existsAt(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

}  // namespace

EditorPrompter::EditorPrompter(std::shared_ptr<SheetPresenter> presenter, IsLocal isLocal, RefusalText refusalText,
                               ChooseFile chooseFile)
    : presenter_(std::move(presenter)),
      isLocal_(std::move(isLocal)),
      refusalText_(std::move(refusalText)),
      chooseFile_(std::move(chooseFile)) {
    if (!chooseFile_) {
        std::weak_ptr<SheetPresenter> weak = presenter_;
        chooseFile_ = [weak](const filekitcore::FSPath& suggested,
                             std::function<void(std::optional<filekitcore::FSPath>)> chosen) {
            runSavePanel(weak, suggested, std::move(chosen));
        };
    }
}

// --- Requests -------------------------------------------------------------------------------------

ChoiceRequest EditorPrompter::unsavedRequest(const std::string& name) {
    return {.title = localized(LocalizationValue("%@ hat ungesicherte Änderungen.", {name})),
            .message = localized("Ohne Sichern gehen die Änderungen verloren."),
            .buttons = {button(ID::discard, "Nicht sichern", true, ButtonKey::none),
                        button(ID::cancel, "Abbrechen", false, ButtonKey::defaultAction),
                        button(ID::save, "Sichern", false, ButtonKey::proceed)},
            .cancelID = id(ID::cancel)};
}

ChoiceRequest EditorPrompter::recoveryRequest(const commands::EditorRecoverySnapshot& snapshot) {
    const std::string message =
        snapshot.connectionName
            ? localized(LocalizationValue("%@ auf %@ wurde nicht gesichert. Wiederherstellen ist möglich, sobald eine "
                                          "Verbindung zum Server steht.",
                                          {snapshot.path, *snapshot.connectionName}))
            : localized(LocalizationValue("%@ wurde nicht gesichert.", {snapshot.path}));
    return {.title = localized(LocalizationValue("Ungesicherte Änderungen an %@ wiederherstellen?", {fileName(snapshot.path)})),
            .message = message,
            .buttons = {button(ID::discard, "Verwerfen", true, ButtonKey::none),
                        button(ID::later, "Später", false, ButtonKey::defaultAction),
                        button(ID::restore, "Wiederherstellen", false, ButtonKey::proceed)},
            .cancelID = id(ID::later)};
}

ChoiceRequest EditorPrompter::damagedRecoveryRequest(const commands::DamagedRecovery& damaged) {
    std::string message;
    if (damaged.modified) {
        const std::string date = commands::GermanFormat::dateTime(*damaged.modified);
        message = localized(LocalizationValue(
            "Eine Sicherung gegen Abstürze vom %@ lässt sich nicht lesen. Sie bleibt liegen, bis sie verworfen wird.",
            {date}));
    } else {
        message = localized(
            "Eine Sicherung gegen Abstürze lässt sich nicht lesen. Sie bleibt liegen, bis sie verworfen wird.");
    }
    return {.title = localized("Eine Sicherung lässt sich nicht lesen"),
            .message = message,
            .buttons = {button(ID::discard, "Verwerfen", true, ButtonKey::none),
                        button(ID::later, "Später", false, ButtonKey::defaultAction)},
            .cancelID = id(ID::later)};
}

ChoiceRequest EditorPrompter::refusalRequest(const commands::SaveRefusal& refusal, const std::string& name,
                                             bool isLocal, const std::set<commands::SaveRefusalAction>& offering,
                                             const RefusalText& refusalText) {
    using Action = commands::SaveRefusalAction;
    using Kind = commands::SaveRefusal::Kind;
    std::optional<std::string> title = refusalText ? refusalText(refusal, name, isLocal) : std::nullopt;
    std::vector<ChoiceButton> buttons{button(ID::ok, "OK", false, ButtonKey::defaultAction)};
    if (refusal.kind == Kind::disconnected) {
        if (isLocal) {
            if (offering.contains(Action::retry)) buttons.push_back(button(ID::retry, "Erneut versuchen", false, ButtonKey::none));
        } else if (offering.contains(Action::reconnectAndSave)) {
            buttons.push_back(button(ID::reconnect, "Erneut verbinden und sichern", false, ButtonKey::none));
        }
    } else if (refusal.kind == Kind::failed && offering.contains(Action::retry)) {
        buttons.push_back(button(ID::retry, "Erneut versuchen", false, ButtonKey::none));
    }
    if (offering.contains(Action::saveCopy))
        buttons.push_back(button(ID::saveCopy, isLocal ? "Als Kopie sichern…" : "Als Kopie lokal sichern…", false,
                                 ButtonKey::none));
    return {.title = title.value_or(name), .message = "", .buttons = std::move(buttons), .cancelID = id(ID::ok)};
}

// --- Questions ------------------------------------------------------------------------------------

void EditorPrompter::askUnsaved(const std::string& name, std::function<void(commands::DirtyChoice)> answer) {
    presenter_->askChoice(unsavedRequest(name), HelpTopic::editor, [answer = std::move(answer)](std::string chosen) {
        if (chosen == ID::save) return answer(commands::DirtyChoice::save);
        if (chosen == ID::discard) return answer(commands::DirtyChoice::discard);
        answer(commands::DirtyChoice::cancel);
    });
}

void EditorPrompter::confirmTakeTheirs(const std::string& name, std::function<void(bool)> answer) {
    presenter_->confirm({.title = localized(LocalizationValue("Die andere Fassung von %@ übernehmen?", {name})),
                         .message = localized("Ihre Änderungen gehen verloren."),
                         .destructive = true,
                         .proceedTitle = localized("Die andere übernehmen"),
                         .showsCancelKey = true},
                        std::move(answer));
}

void EditorPrompter::confirmHardLinkSplit(const std::string& name, std::function<void(bool)> answer) {
    const commands::SaveRefusal refusal{.kind = commands::SaveRefusal::Kind::needsHardLinkConfirmation,
                                              .leftover = std::nullopt,
                                              .text = {}};
    std::optional<std::string> title = refusalText_ ? refusalText_(refusal, name, isLocal_ ? isLocal_() : true)
                                                    : std::nullopt;
    presenter_->confirm({.title = title.value_or(name),
                         .message = "",
                         .destructive = false,
                         .proceedTitle = std::nullopt,
                         .showsCancelKey = true},
                        std::move(answer));
}

void EditorPrompter::showConflict(const std::string&, const commands::LoadedFile*, const commands::EditorTextFormat&,
                                  std::function<void(commands::ConflictDecision)> answer) {
    answer(commands::ConflictDecision::cancel());
}

void EditorPrompter::report(const commands::SaveRefusal& refusal, const std::string& name,
                            const std::set<commands::SaveRefusalAction>& offering,
                            std::function<void(commands::SaveRefusalAction)> answer) {
    const bool local = isLocal_ ? isLocal_() : true;
    presenter_->askChoice(refusalRequest(refusal, name, local, offering, refusalText_), HelpTopic::editor,
                          [answer = std::move(answer)](std::string chosen) {
                              using Action = commands::SaveRefusalAction;
                              if (chosen == ID::retry) return answer(Action::retry);
                              if (chosen == ID::saveCopy) return answer(Action::saveCopy);
                              if (chosen == ID::reconnect) return answer(Action::reconnectAndSave);
                              answer(Action::none);
                          });
}

void EditorPrompter::askRecovery(const commands::EditorRecoverySnapshot& snapshot,
                                 std::function<void(commands::RecoveryChoice)> answer) {
    presenter_->askChoice(recoveryRequest(snapshot), HelpTopic::editor, [answer = std::move(answer)](std::string chosen) {
        if (chosen == ID::restore) return answer(commands::RecoveryChoice::restore);
        if (chosen == ID::discard) return answer(commands::RecoveryChoice::discard);
        answer(commands::RecoveryChoice::later);
    });
}

void EditorPrompter::askDamagedRecovery(const commands::DamagedRecovery& damaged,
                                        std::function<void(commands::RecoveryChoice)> answer) {
    presenter_->askChoice(damagedRecoveryRequest(damaged), HelpTopic::editor,
                          [answer = std::move(answer)](std::string chosen) {
                              answer(chosen == ID::discard ? commands::RecoveryChoice::discard
                                                           : commands::RecoveryChoice::later);
                          });
}

void EditorPrompter::chooseCopyDestination(const filekitcore::FSPath& suggested,
                                           std::function<void(std::optional<filekitcore::FSPath>)> answer) {
    presenter_->withSheetSlot([this, suggested, answer = std::move(answer)](std::function<void()> done) mutable {
        chooseFile_(suggested, [done = std::move(done), answer = std::move(answer)](std::optional<filekitcore::FSPath> chosen) {
            done();
            answer(std::move(chosen));
        });
    });
}

// --- The save panel -------------------------------------------------------------------------------

void EditorPrompter::runSavePanel(const std::weak_ptr<SheetPresenter>& presenter, const filekitcore::FSPath& suggested,
                                  std::function<void(std::optional<filekitcore::FSPath>)> chosen) {
    auto self = presenter.lock();
    auto* host = self ? dynamic_cast<WindowSheetHost*>(self->host.get()) : nullptr;
    QWidget* window = host ? host->window() : nullptr;
    if (!window) return chosen(std::nullopt);

    auto* panel = new SavePanel(window);
    if (auto parent = suggested.parent(); parent && parent->isLocal())
        panel->setDirectory(QString::fromStdString(parent->posix()));
    panel->selectFile(QString::fromStdString(suggested.lastComponent().value_or("")));
    QObject::connect(panel, &QDialog::finished, panel, [panel, chosen = std::move(chosen)](int result) {
        std::optional<filekitcore::FSPath> path;
        if (result == QDialog::Accepted) {
            if (auto accepted = panel->acceptedPath()) path = filekitcore::FSPath::local(*accepted);
        }
        panel->deleteLater();
        chosen(std::move(path));
    }, Qt::SingleShotConnection);
    panel->open();
}

SavePanel::SavePanel(QWidget* parent) : QFileDialog(parent) {
    setOption(QFileDialog::DontUseNativeDialog, true);
    // Existing names are refused before the dialog would ask about replacing them.
    setOption(QFileDialog::DontConfirmOverwrite, true);
    setAcceptMode(QFileDialog::AcceptSave);
    setFileMode(QFileDialog::AnyFile);
    // One name is saved: a typed path never adds a second selected file to the name field.
    for (QAbstractItemView* view : findChildren<QAbstractItemView*>())
        view->setSelectionMode(QAbstractItemView::SingleSelection);
    setWindowModality(Qt::WindowModal);
    hint_ = sheetLabel(QString(), TextStyle::body, paneui::ThemeRole::warning, true, this);
    hint_->setObjectName(QStringLiteral("editor.savepanel.hint"));
    hint_->setMinimumWidth(280);
    hint_->setContentsMargins(20, 6, 20, 6);
    hint_->hide();
    if (auto* grid = qobject_cast<QGridLayout*>(layout())) grid->addWidget(hint_, grid->rowCount(), 0, 1, grid->columnCount());
    else if (layout()) layout()->addWidget(hint_);
}

QLineEdit* SavePanel::nameField() const { return findChild<QLineEdit*>(QStringLiteral("fileNameEdit")); }

std::optional<std::string> SavePanel::enteredPath(const std::string& typed, const std::optional<std::string>& folder) {
    if (!typed.empty() && typed.front() == '/') return typed;
    if (!folder) return std::nullopt;
    if (folder->empty() || folder->back() != '/') return *folder + "/" + typed;
    return *folder + typed;
}

std::optional<std::string> SavePanel::rejection(const std::string& path,
                                                const std::function<bool(const std::string&)>& exists) {
    if (!exists(path)) return std::nullopt;
    return localized(LocalizationValue("%@ gibt es schon. Bitte einen anderen Namen wählen.", {fileName(path)}));
}

void SavePanel::accept() {
    QLineEdit* field = nameField();
    const std::string typed = field ? field->text().toStdString() : std::string();
    const std::optional<std::string> path =
        typed.empty() ? std::nullopt : enteredPath(typed, directory().absolutePath().toStdString());
    if (path) {
        if (auto refusal = rejection(*path, existsAt)) {
            hint_->setText(QString::fromStdString(*refusal));
            hint_->show();
            QAccessibleEvent event(hint_, QAccessible::Alert);
            QAccessible::updateAccessibility(&event);
            return;
        }
        hint_->clear();
        hint_->hide();
    }
    accepted_ = path;
    QFileDialog::accept();
}

std::optional<std::string> SavePanel::acceptedPath() const {
    if (accepted_) return accepted_;
    const QStringList files = selectedFiles();
    if (files.isEmpty()) return std::nullopt;
    return files.front().toStdString();
}

}  // namespace zorvik::appshell
