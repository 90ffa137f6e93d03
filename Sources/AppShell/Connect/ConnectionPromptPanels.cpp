// The common layout of the connection panels and the password, passphrase, free-text and notice
// panels.

#include "AppShell/Connect/ConnectionPromptPanelFactory.h"

#include "AppShell/Connect/ConnectionPromptParts.h"
#include "AppShell/Connect/ConnectionPromptPanel.h"
#include "FileKitCore/Remote/SecretBytes.h"
#include "PaneUI/Themes/SystemLook.h"
#include "PaneUI/Themes/ThemeFonts.h"
#include "Platform/Environment.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

#include <cmath>
#include <string.h>

namespace zorvik::appshell {

void PromptButton::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->ignore();
        return;
    }
    QPushButton::keyPressEvent(event);
}

namespace ConnectionPromptParts {

void setRole(QLabel& label, paneui::ThemeRole role) {
    QPalette colours = label.palette();
    colours.setColor(QPalette::WindowText, paneui::ZorvikTheme::SystemLook::color(role));
    label.setPalette(colours);
}

QLabel* label(const QString& text, const Style& style) {
    auto* shown = new QLabel;
    shown->setTextFormat(Qt::PlainText);
    shown->setText(text);
    shown->setWordWrap(style.wraps);
    if (style.mono) shown->setFont(paneui::ZorvikTheme::monoFont());
    if (style.selectable) shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
    if (style.role) ConnectionPromptParts::setRole(*shown, *style.role);
    if (!style.identifier.isEmpty()) {
        shown->setObjectName(style.identifier);
        shown->setAccessibleName(style.identifier);
    }
    return shown;
}

QPushButton* button(const QString& title, const QString& identifier, std::function<void(ConnectionPromptPanel&)> onPress) {
    auto* pressable = new PromptButton(title);
    pressable->setObjectName(identifier);
    pressable->setAccessibleName(identifier);
    pressable->setAutoDefault(false);
    QObject::connect(pressable, &QPushButton::clicked, pressable, [pressable, onPress = std::move(onPress)] {
        if (auto* panel = dynamic_cast<ConnectionPromptPanel*>(pressable->window())) onPress(*panel);
    });
    return pressable;
}

QLineEdit* secretField(const QString& identifier) {
    auto* field = new QLineEdit;
    field->setEchoMode(QLineEdit::Password);
    field->setDragEnabled(false);
    field->setContextMenuPolicy(Qt::NoContextMenu);
    field->setObjectName(identifier);
    field->setAccessibleName(identifier);
    return field;
}

QCheckBox* checkbox(const QString& title, const QString& identifier, bool on) {
    auto* box = new QCheckBox(title);
    box->setObjectName(identifier);
    box->setAccessibleName(identifier);
    box->setChecked(on);
    return box;
}

}  // namespace ConnectionPromptParts

namespace ConnectionPromptPanelFactory {

using namespace ConnectionPromptParts;

namespace {

// Selectable plain text that wraps at word boundaries, or anywhere inside a word too long for a
// line (foreign text need not have spaces), at a fixed width and the height its text needs.
class ForeignTextView final : public QTextEdit {
public:
    explicit ForeignTextView(const QString& text) {
        setReadOnly(true);
        setAcceptRichText(false);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        setLineWrapMode(QTextEdit::WidgetWidth);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setContextMenuPolicy(Qt::DefaultContextMenu);
        document()->setDocumentMargin(0);
        setFont(QApplication::font());
        QPalette colours = palette();
        colours.setColor(QPalette::Base, Qt::transparent);
        setPalette(colours);
        viewport()->setAutoFillBackground(false);
        setPlainText(text);
    }
    int heightAt(int width) {
        document()->setTextWidth(width);
        return static_cast<int>(std::ceil(document()->size().height()));
    }
};

QString qs(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

std::shared_ptr<const filekitcore::SecretBytes> secret(QLineEdit& field) {
    // Qt keeps the field's text in buffers of its own that cannot be wiped; the UTF-8 copy made
    // here is wiped, and emptying the field with setText also drops its undo history.
    QByteArray bytes = field.text().toUtf8();
    auto secret = filekitcore::SecretBytes::filled(bytes.size(), [&](std::span<std::uint8_t> buffer) {
        const std::size_t n = std::min(buffer.size(), static_cast<std::size_t>(bytes.size()));
        if (n > 0) std::memcpy(buffer.data(), bytes.constData(), n);
        return static_cast<std::int64_t>(n);
    });
    if (!bytes.isEmpty()) explicit_bzero(bytes.data(), static_cast<std::size_t>(bytes.size()));
    field.setText(QString());
    return secret;
}

std::unique_ptr<ConnectionPromptPanel> makePanel(const QString& identifier, const QString& title, const QString& header,
                                                 const std::vector<QWidget*>& rows,
                                                 const std::vector<QPushButton*>& buttons) {
    auto panel = std::make_unique<ConnectionPromptPanel>();
    panel->setWindowTitle(literalWindowTitle(title));
    panel->setObjectName(identifier);
    panel->setAccessibleName(identifier);
    panel->headerText = header;

    auto* column = new QVBoxLayout(panel.get());
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(8);
    QLabel* headerLabel = label(header, {.wraps = true, .identifier = identifier + QStringLiteral(".header")});
    headerLabel->setFont(paneui::ZorvikTheme::bodyBoldFont());
    column->addWidget(headerLabel);
    // Text rows take the full width to wrap in; a button row keeps its own width.
    for (QWidget* row : rows) column->addWidget(row, 0, qobject_cast<QPushButton*>(row) ? Qt::AlignLeft : Qt::Alignment());

    auto* buttonRow = new QHBoxLayout;
    buttonRow->setSpacing(8);
    for (QPushButton* pressable : buttons) buttonRow->addWidget(pressable);
    buttonRow->addStretch(1);
    column->addLayout(buttonRow);

    panel->setFixedWidth(panelWidth);
    panel->fitHeight();
    return panel;
}

QScrollArea* scrolling(const QString& text) {
    auto* view = new ForeignTextView(text);
    view->setObjectName(QStringLiteral("zorv.prompt.foreignText"));
    view->setAccessibleName(view->objectName());
    int height = view->heightAt(contentWidth);
    const bool scrolls = height > scrollingMaxHeight;
    int width = contentWidth;
    if (scrolls) {
        width = contentWidth - QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        height = view->heightAt(width);
    }
    view->setFixedSize(width, height);

    auto* area = new QScrollArea;
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(false);
    area->setWidget(view);
    area->viewport()->setAutoFillBackground(false);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    area->setFixedSize(contentWidth, std::min(height, scrollingMaxHeight));
    return area;
}

std::unique_ptr<ConnectionPromptPanel> passwordPanel(const std::optional<std::string>& account,
                                                     const filekitcore::RemoteLabel& label, int attempt,
                                                     bool savedPasswordRejected, const HostNames& targetHosts,
                                                     bool presetKeychain) {
    const bool target = isTargetAccount(account, label, targetHosts);
    const QString accountText = qs(label.accountText());
    QString header = accountText;
    QString name = accountText;
    if (account && !target) {
        name = qs(verbatim(*account));
        header = QStringLiteral("Sprung-Server %1 für %2").arg(name, accountText);
    }
    QString title = QStringLiteral("Passwort für %1").arg(name);
    if (attempt >= 2) title += QStringLiteral(" (Versuch %1)").arg(attempt);

    std::vector<QWidget*> rows;
    if (savedPasswordRejected)
        rows.push_back(ConnectionPromptParts::label(QStringLiteral("Das gespeicherte Passwort wurde abgelehnt."),
                                                    {.wraps = true}));
    QLineEdit* field = secretField(QStringLiteral("zorv.prompt.secret.field"));
    rows.push_back(field);
    QCheckBox* keychain = nullptr;
    if (target) {
        keychain = checkbox(QStringLiteral("Im Schlüsselbund sichern"), QStringLiteral("zorv.prompt.secret.keychain"),
                            presetKeychain || savedPasswordRejected);
        rows.push_back(keychain);
    }

    QPointer<QLineEdit> secretInput(field);
    QPointer<QCheckBox> remember(keychain);
    const bool offersKeychain = keychain != nullptr;
    QPushButton* cancel = button(QStringLiteral("Abbrechen"), QStringLiteral("zorv.prompt.secret.cancel"),
                                 [](ConnectionPromptPanel& p) { p.finish(remotefs::AskpassReply::cancel()); });
    QPushButton* ok = button(QStringLiteral("Anmelden"), QStringLiteral("zorv.prompt.secret.ok"),
                             [secretInput, remember, offersKeychain](ConnectionPromptPanel& p) {
                                 if (!secretInput) return;
                                 const bool keep = offersKeychain && remember && remember->isChecked();
                                 p.finish(remotefs::AskpassReply::answer(secret(*secretInput), keep));
                             });
    auto panel = makePanel(QStringLiteral("zorv.prompt.password"), title, header, rows, {cancel, ok});
    panel->setKeyEquivalent(ok, ConnectionPromptPanel::KeyEquivalent::returnKey);
    panel->secretFields = {field};
    panel->initialFocus = field;
    return panel;
}

std::unique_ptr<ConnectionPromptPanel> passphrasePanel(const std::string& keyPath, const filekitcore::RemoteLabel& label) {
    const QString path = qs(verbatim(abbreviatingHome(keyPath, platform::realUserHome().value_or(""))));
    QLineEdit* field = secretField(QStringLiteral("zorv.prompt.secret.field"));
    std::vector<QWidget*> rows{
        ConnectionPromptParts::label(QStringLiteral("Schlüssel: %1").arg(path),
                                     {.wraps = true, .identifier = QStringLiteral("zorv.prompt.passphrase.key")}),
        field};
    QPointer<QLineEdit> secretInput(field);
    QPushButton* cancel = button(QStringLiteral("Abbrechen"), QStringLiteral("zorv.prompt.secret.cancel"),
                                 [](ConnectionPromptPanel& p) { p.finish(remotefs::AskpassReply::cancel()); });
    QPushButton* ok = button(QStringLiteral("Anmelden"), QStringLiteral("zorv.prompt.secret.ok"),
                             [secretInput](ConnectionPromptPanel& p) {
                                 if (secretInput) p.finish(remotefs::AskpassReply::answer(secret(*secretInput), false));
                             });
    auto panel = makePanel(QStringLiteral("zorv.prompt.passphrase"), QStringLiteral("Passphrase für Schlüssel"),
                           qs(label.accountText()), rows, {cancel, ok});
    panel->setKeyEquivalent(ok, ConnectionPromptPanel::KeyEquivalent::returnKey);
    panel->secretFields = {field};
    panel->initialFocus = field;
    return panel;
}

std::unique_ptr<ConnectionPromptPanel> freeTextPanel(const std::string& text, const filekitcore::RemoteLabel& label,
                                                     const HostNames& targetHosts) {
    const auto [header, title] = askingHeaderAndTitle(text, label, targetHosts);
    QScrollArea* question = scrolling(qs(verbatim(text)));
    QLineEdit* hidden = secretField(QStringLiteral("zorv.prompt.secret.field"));
    auto* plain = new QLineEdit;
    plain->setObjectName(QStringLiteral("zorv.prompt.secret.plain"));
    plain->setAccessibleName(plain->objectName());
    plain->setVisible(false);
    QCheckBox* reveal = checkbox(QStringLiteral("Eingabe zeigen"), QStringLiteral("zorv.prompt.secret.reveal"), false);

    QPointer<QLineEdit> secure(hidden);
    QPointer<QLineEdit> open(plain);
    // The typed text moves between the two fields; it is never in both at once.
    QObject::connect(reveal, &QCheckBox::toggled, reveal, [secure, open](bool on) {
        if (!secure || !open) return;
        QLineEdit* from = on ? secure.data() : open.data();
        QLineEdit* to = on ? open.data() : secure.data();
        to->setText(from->text());
        from->setText(QString());
        from->setVisible(false);
        to->setVisible(true);
        to->setFocus(Qt::OtherFocusReason);
    });

    std::vector<QWidget*> rows{
        ConnectionPromptParts::label(QStringLiteral("Der Server fragt:"), {.role = paneui::ThemeRole::hidden}), question,
        hidden, plain, reveal};
    QPushButton* cancel = button(QStringLiteral("Abbrechen"), QStringLiteral("zorv.prompt.secret.cancel"),
                                 [](ConnectionPromptPanel& p) { p.finish(remotefs::AskpassReply::cancel()); });
    QPushButton* send = button(QStringLiteral("Senden"), QStringLiteral("zorv.prompt.secret.ok"),
                               [secure, open](ConnectionPromptPanel& p) {
                                   if (!secure || !open) return;
                                   const bool revealed = open->isVisibleTo(&p);
                                   QLineEdit& shown = revealed ? *open : *secure;
                                   (revealed ? *secure : *open).setText(QString());
                                   p.finish(remotefs::AskpassReply::answer(secret(shown), false));
                               });
    auto panel = makePanel(QStringLiteral("zorv.prompt.freeText"), title, header, rows, {cancel, send});
    panel->setKeyEquivalent(send, ConnectionPromptPanel::KeyEquivalent::returnKey);
    panel->secretFields = {hidden, plain};
    panel->foreignTextScrollForTesting = question;
    panel->initialFocus = hidden;
    return panel;
}

std::unique_ptr<ConnectionPromptPanel> noticePanel(const std::string& text, const filekitcore::RemoteLabel& label,
                                                   bool confirm, const HostNames& targetHosts) {
    const auto [header, title] = askingHeaderAndTitle(text, label, targetHosts);
    QScrollArea* message = scrolling(qs(verbatim(text)));
    QPushButton* cancel = button(QStringLiteral("Abbrechen"), QStringLiteral("zorv.prompt.notice.cancel"),
                                 [](ConnectionPromptPanel& p) { p.finish(remotefs::AskpassReply::cancel()); });
    std::vector<QPushButton*> buttons{cancel};
    QPushButton* confirmButton = nullptr;
    if (confirm) {
        confirmButton = button(QStringLiteral("Bestätigen"), QStringLiteral("zorv.prompt.notice.confirm"),
                               [](ConnectionPromptPanel& p) { p.finish(answer("yes")); });
        buttons.push_back(confirmButton);
    }
    auto panel = makePanel(QStringLiteral("zorv.prompt.notice"), title, header, {message}, buttons);
    panel->setKeyEquivalent(cancel, ConnectionPromptPanel::KeyEquivalent::returnKey);
    if (confirmButton) panel->setKeyEquivalent(confirmButton, ConnectionPromptPanel::KeyEquivalent::commandReturn);
    panel->foreignTextScrollForTesting = message;
    return panel;
}

}  // namespace ConnectionPromptPanelFactory

}  // namespace zorvik::appshell
