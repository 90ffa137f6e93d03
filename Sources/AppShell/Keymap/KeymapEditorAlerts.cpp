#include "AppShell/Keymap/KeymapEditorAlerts.h"

#include "Commands/Localization.h"
#include "PaneUI/Themes/SystemLook.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>

#include <memory>

namespace zorvik::appshell {

QMessageBox* KeymapEditorAlerts::currentAlert() const { return alert_.data(); }

namespace keymapalerts {

QString alertText(const char* german) { return QString::fromStdString(commands::localized(commands::LocalizationValue(german))); }

struct Button {
    const char* text;
    bool escape = false;
    bool destructive = false;
};

std::vector<Button> buttonsOf(KeymapEditorQuestion question) {
    switch (question) {
    case KeymapEditorQuestion::unsavedChanges:
        return {{"Sichern"}, {"Verwerfen"}, {"Abbrechen", true}};
    case KeymapEditorQuestion::changedExternally:
        return {{"Abbrechen", true}, {"Neu laden"}, {"Trotzdem sichern"}};
    case KeymapEditorQuestion::discardChangesToReset:
        return {{"Abbrechen", true}, {"Verwerfen", false, true}};
    }
    return {};
}

}  // namespace keymapalerts


std::vector<KeymapEditorAnswer> KeymapEditorAlerts::answers(KeymapEditorQuestion question) {
    using A = KeymapEditorAnswer;
    switch (question) {
    case KeymapEditorQuestion::unsavedChanges: return {A::save, A::discard, A::cancel};
    case KeymapEditorQuestion::changedExternally: return {A::cancel, A::reload, A::saveAnyway};
    case KeymapEditorQuestion::discardChangesToReset: return {A::cancel, A::discard};
    }
    return {};
}

QMessageBox* KeymapEditorAlerts::makeAlert(KeymapEditorQuestion question, QWidget* parent) {
    auto* alert = new QMessageBox(parent);
    alert->setIcon(QMessageBox::Warning);
    alert->setTextFormat(Qt::PlainText);
    switch (question) {
    case KeymapEditorQuestion::unsavedChanges:
        alert->setText(keymapalerts::alertText("Änderungen an der Tastaturbelegung sichern?"));
        break;
    case KeymapEditorQuestion::changedExternally:
        alert->setText(keymapalerts::alertText("Die Keymap-Datei wurde außerhalb des Editors geändert."));
        alert->setInformativeText(keymapalerts::alertText("„Neu laden“ verwirft die ungesicherten Änderungen im Editor."));
        break;
    case KeymapEditorQuestion::discardChangesToReset:
        alert->setText(keymapalerts::alertText("Ungesicherte Änderungen verwerfen?"));
        alert->setInformativeText(
            keymapalerts::alertText("„Auf Vorlage zurücksetzen“ legt die Keymap-Datei in den Papierkorb und zeigt die Vorlage."));
        break;
    }
    // One role for all buttons keeps them in the order given, whatever the desktop's button order.
    bool first = true;
    for (const auto& entry : keymapalerts::buttonsOf(question)) {
        QPushButton* button = alert->addButton(keymapalerts::alertText(entry.text), QMessageBox::ActionRole);
        button->setAutoDefault(false);
        if (entry.escape) alert->setEscapeButton(button);
        if (entry.destructive) {
            QPalette palette = button->palette();
            palette.setColor(QPalette::ButtonText,
                             paneui::ZorvikTheme::SystemLook::color(paneui::ThemeRole::marked));
            button->setPalette(palette);
        }
        // Only the first alert's first button answers Return; elsewhere Return picks nothing.
        if (first && question == KeymapEditorQuestion::unsavedChanges) {
            button->setAutoDefault(true);
            alert->setDefaultButton(button);
        }
        first = false;
    }
    return alert;
}

void KeymapEditorAlerts::confirm(KeymapEditorQuestion question, KeymapEditorModel::Reply reply) {
    if (!window_ || asking_) {
        if (reply) reply(KeymapEditorAnswer::cancel);
        return;
    }
    QMessageBox* alert = makeAlert(question, window_);
    alert->setWindowModality(Qt::WindowModal);
    alert_ = alert;
    asking_ = true;
    auto pending = std::make_shared<KeymapEditorModel::Reply>(std::move(reply));
    const std::vector<KeymapEditorAnswer> offered = answers(question);
    const QList<QAbstractButton*> buttons = alert->buttons();
    const auto finish = [this, pending](KeymapEditorAnswer answer) {
        asking_ = false;
        alert_.clear();
        if (auto fn = std::exchange(*pending, nullptr)) fn(answer);
    };
    connect(alert, &QDialog::finished, this, [alert, offered, buttons, finish] {
        const auto at = buttons.indexOf(alert->clickedButton());
        const KeymapEditorAnswer answer =
            at >= 0 && at < static_cast<qsizetype>(offered.size()) ? offered[static_cast<std::size_t>(at)]
                                                                 : KeymapEditorAnswer::cancel;
        alert->deleteLater();
        finish(answer);
    });
    // An alert taken down unanswered (its window went) answers `cancel`.
    connect(alert, &QObject::destroyed, this, [pending, finish] {
        if (*pending) finish(KeymapEditorAnswer::cancel);
    });
    alert->open();
}

}  // namespace zorvik::appshell
