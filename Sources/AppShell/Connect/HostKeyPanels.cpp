// The panels about a server's identity: a host key not on record yet, with the fingerprint
// comparison, and a host key that differs from the recorded one.

#include "AppShell/Connect/ConnectionPromptPanel.h"
#include "AppShell/Connect/ConnectionPromptPanelFactory.h"
#include "AppShell/Connect/ConnectionPromptParts.h"
#include "PaneUI/Themes/SymbolImages.h"
#include "PaneUI/Themes/SystemLook.h"
#include "PaneUI/Themes/Tooltips.h"
#include "Platform/Environment.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace zorvik::appshell::ConnectionPromptPanelFactory {

using namespace ConnectionPromptParts;
using paneui::ThemeRole;
using Key = ConnectionPromptPanel::KeyEquivalent;

namespace {

QString shown(const std::string& foreign) { return QString::fromStdString(verbatim(foreign)); }

Style caption() { return {.role = ThemeRole::hidden}; }
Style monoValue(const QString& identifier = {}) { return {.mono = true, .selectable = true, .identifier = identifier}; }

}  // namespace

void copyToClipboard(const std::string& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear();
    clipboard->setText(QString::fromStdString(text));
}

std::unique_ptr<ConnectionPromptPanel> hostKeyPanel(const remotefs::HostKeyQuestion& question,
                                                    const filekitcore::RemoteLabel& label) {
    std::vector<QWidget*> rows;
    rows.push_back(ConnectionPromptParts::label(
        QStringLiteral("Zorvik kennt den Server %1 noch nicht. Vergleichen Sie den Fingerabdruck mit dem, den Ihnen der "
                       "Betreiber genannt hat.")
            .arg(shown(question.host)),
        {.wraps = true}));
    rows.push_back(ConnectionPromptParts::label(QStringLiteral("Schlüsseltyp"), caption()));
    rows.push_back(ConnectionPromptParts::label(shown(question.keyType), monoValue(QStringLiteral("zorv.prompt.hostKey.keyType"))));
    rows.push_back(ConnectionPromptParts::label(QStringLiteral("Fingerabdruck"), caption()));
    rows.push_back(
        ConnectionPromptParts::label(shown(question.fingerprint), monoValue(QStringLiteral("zorv.prompt.hostKey.fingerprint"))));
    if (!question.otherNames.empty()) {
        std::string names;
        for (const auto& name : question.otherNames) names += (names.empty() ? "" : ", ") + name;
        rows.push_back(ConnectionPromptParts::label(QStringLiteral("Auch bekannt als: %1").arg(shown(names)),
                                                    {.wraps = true, .identifier = QStringLiteral("zorv.prompt.hostKey.otherNames")}));
    }
    auto* field = new QLineEdit;
    field->setObjectName(QStringLiteral("zorv.prompt.hostKey.compare"));
    field->setAccessibleName(field->objectName());
    field->setPlaceholderText(QStringLiteral("Fingerabdruck zum Vergleich einfügen"));
    paneui::Tooltips::attach(QStringLiteral("Fingerabdruck einfügen, den Ihnen der Betreiber genannt hat"), field);
    rows.push_back(field);
    QLabel* result = ConnectionPromptParts::label(QString(), {.wraps = true, .identifier = QStringLiteral("zorv.prompt.hostKey.result")});
    rows.push_back(result);
    QLabel* raw = ConnectionPromptParts::label(shown(question.text),
                                               {.wraps = true, .mono = true, .selectable = true,
                                                .identifier = QStringLiteral("zorv.prompt.hostKey.rawText")});
    raw->setVisible(false);
    QPointer<QLabel> rawText(raw);
    rows.push_back(button(QStringLiteral("Originaltext von ssh"), QStringLiteral("zorv.prompt.hostKey.raw"),
                          [rawText](ConnectionPromptPanel& panel) {
                              if (!rawText) return;
                              rawText->setVisible(!rawText->isVisibleTo(&panel));
                              panel.fitHeight();
                          }));
    rows.push_back(raw);
    rows.push_back(ConnectionPromptParts::label(
        QStringLiteral("Bestätigte Server stehen in ~/.ssh/known_hosts, gemeinsam mit dem Terminal."), {.wraps = true}));

    QPushButton* cancel = button(QStringLiteral("Abbrechen"), QStringLiteral("zorv.prompt.hostKey.cancel"),
                                 [](ConnectionPromptPanel& panel) { panel.finish(answer("no")); });
    QPushButton* trust = button(QStringLiteral("Vertrauen und verbinden"), QStringLiteral("zorv.prompt.hostKey.trust"),
                                [](ConnectionPromptPanel& panel) { panel.finish(answer("yes")); });
    auto panel = makePanel(QStringLiteral("zorv.prompt.hostKey"), QStringLiteral("Unbekannter Server"),
                           QString::fromStdString(label.accountText()), rows, {cancel, trust});
    panel->cancelReply = [] { return answer("no"); };
    panel->setKeyEquivalent(cancel, Key::returnKey);
    panel->setKeyEquivalent(trust, Key::commandReturn);
    panel->initialFocus = field;

    QPointer<ConnectionPromptPanel> owner(panel.get());
    QPointer<QLabel> resultLabel(result);
    QPointer<QPushButton> cancelButton(cancel);
    QPointer<QPushButton> trustButton(trust);
    const std::string expected = question.fingerprint;
    panel->compare = [owner, resultLabel, cancelButton, trustButton, expected](const QString& typed) {
        if (!owner || !resultLabel || !cancelButton || !trustButton) return;
        owner->commandReturnTarget = nullptr;
        const auto say = [&](const QString& text, ThemeRole role) {
            resultLabel->setText(text);
            ConnectionPromptParts::setRole(*resultLabel, role);
        };
        switch (ConnectionPromptPanelFactory::compare(typed.toStdString(), expected)) {
        case CompareResult::match:
            say(QStringLiteral("Stimmt überein."), ThemeRole::success);
            owner->setKeyEquivalent(trustButton, Key::returnKey);
            owner->setKeyEquivalent(cancelButton, Key::none);
            owner->commandReturnTarget = trustButton;
            return;
        case CompareResult::mismatch: say(QStringLiteral("Stimmt nicht überein."), ThemeRole::warning); break;
        case CompareResult::unsupported:
            say(QStringLiteral("Nur SHA256-Fingerabdrücke lassen sich vergleichen."), ThemeRole::warning);
            break;
        case CompareResult::empty: resultLabel->setText(QString()); break;
        }
        owner->setKeyEquivalent(cancelButton, Key::returnKey);
        owner->setKeyEquivalent(trustButton, Key::commandReturn);
    };
    QObject::connect(field, &QLineEdit::textChanged, field, [owner](const QString& text) {
        if (owner && owner->compare) owner->compare(text);
    });
    return panel;
}

std::unique_ptr<ConnectionPromptPanel> makeHostKeyChangedPanel(const filekitcore::HostKeyChange& change,
                                                               const filekitcore::RemoteLabel& label,
                                                               std::function<void(const std::string&)> copy) {
    if (!copy) copy = copyToClipboard;
    const std::string command = change.removeCommand();
    const std::string shownCommand = verbatim(command);
    const bool altered = shownCommand != command;
    const std::string home = platform::realUserHome().value_or("");

    std::vector<QWidget*> rows;
    QLabel* symbol = ConnectionPromptParts::label(QString(), {.identifier = QStringLiteral("zorv.prompt.hostKeyChanged.symbol")});
    const int side = 32;
    symbol->setPixmap(paneui::SymbolImages::tinted("exclamationmark.shield", QSize(side, side),
                                                   paneui::ZorvikTheme::SystemLook::color(ThemeRole::warning),
                                                   qApp ? qApp->devicePixelRatio() : 1.0));
    symbol->setFixedSize(side, side);
    rows.push_back(symbol);
    rows.push_back(ConnectionPromptParts::label(
        QStringLiteral("Der Server %1 meldet einen anderen Schlüssel als beim letzten Mal. Das kann ein Angriff sein "
                       "(jemand gibt sich als der Server aus) oder eine Neuinstallation des Servers. Zorvik verbindet "
                       "nicht.")
            .arg(shown(change.host)),
        {.wraps = true}));
    rows.push_back(ConnectionPromptParts::label(QStringLiteral("Neuer Fingerabdruck"), caption()));
    rows.push_back(ConnectionPromptParts::label(shown(change.newFingerprint),
                                                monoValue(QStringLiteral("zorv.prompt.hostKeyChanged.fingerprint"))));
    rows.push_back(ConnectionPromptParts::label(QStringLiteral("Alter Eintrag"), caption()));
    for (const auto& location : change.offending)
        rows.push_back(ConnectionPromptParts::label(
            shown(abbreviatingHome(location.file, home) + ":" + std::to_string(location.line)),
            monoValue(QStringLiteral("zorv.prompt.hostKeyChanged.location"))));
    rows.push_back(ConnectionPromptParts::label(
        QStringLiteral("Wenn Sie sicher sind, dass der neue Schlüssel stimmt, entfernen Sie den alten Eintrag im "
                       "Terminal und verbinden Sie neu:"),
        {.wraps = true}));
    QLabel* commandLabel = ConnectionPromptParts::label(
        QString::fromStdString(shownCommand),
        {.wraps = true, .mono = true, .selectable = true, .identifier = QStringLiteral("zorv.prompt.hostKeyChanged.command")});
    rows.push_back(commandLabel);
    if (altered)
        rows.push_back(ConnectionPromptParts::label(
            QStringLiteral("Der Befehl lässt sich nicht unverändert zeigen und wird deshalb nicht zum Kopieren angeboten."),
            {.wraps = true, .identifier = QStringLiteral("zorv.prompt.hostKeyChanged.note")}));

    std::vector<QPushButton*> buttons;
    if (!altered)
        buttons.push_back(button(QStringLiteral("Befehl kopieren"), QStringLiteral("zorv.prompt.hostKeyChanged.copy"),
                                 [copy, command](ConnectionPromptPanel&) { copy(command); }));
    QPushButton* close = button(QStringLiteral("Schließen"), QStringLiteral("zorv.prompt.hostKeyChanged.close"),
                                [](ConnectionPromptPanel& panel) { panel.finish(remotefs::AskpassReply::cancel()); });
    buttons.push_back(close);
    auto panel = makePanel(QStringLiteral("zorv.prompt.hostKeyChanged"), QStringLiteral("Schlüssel des Servers geändert"),
                           QString::fromStdString(label.accountText()), rows, buttons);
    panel->setKeyEquivalent(close, Key::returnKey);
    return panel;
}

}  // namespace zorvik::appshell::ConnectionPromptPanelFactory
