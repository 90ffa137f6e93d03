#include "AppShell/Onboarding/OnboardingWindowController.h"

#include "AppShell/Settings/AppSettings.h"
#include "AppShell/Windows/SmallWindow.h"
#include "AppShell/Windows/TopicWindow.h"
#include "PaneUI/Themes/SystemLook.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace zorvik::appshell {

namespace OnboardingModel {

const std::array<Section, 3>& sections() {
    static const std::array<Section, 3> list{{
        {"Zugriff mit Ihren Benutzerrechten",
         "Zorvik liest und schreibt mit den Rechten Ihres Benutzerkontos; das System fragt nicht je Ordner nach. "
         "Ordner, deren Zugriffsrechte Ihnen das Lesen verweigern, zeigt eine Seite als „Zugriff verweigert“."},
        {"Datenträger und Freigaben",
         "Eingehängte Datenträger und Netzwerkfreigaben stehen im Datenträger-Menü der Pfadleiste. Was Sie dort lesen "
         "und schreiben dürfen, legen die Einhängeoptionen und die Rechte auf dem Datenträger fest."},
        {"Besuchte Ordner",
         "Zorvik merkt sich besuchte Ordner für die Befehlspalette, nie aber geheime Ordner wie „.ssh“, „.gnupg“ "
         "oder Schlüsselbunde. Das Merken lässt sich in den Einstellungen abschalten."},
    }};
    return list;
}

}  // namespace OnboardingModel

namespace {

// Marks the window as shown whenever it closes, whichever way; Return presses the default button.
class CloseWatcher final : public QObject {
public:
    CloseWatcher(QObject* parent, std::function<void()> closing, QPushButton* defaultButton)
        : QObject(parent), closing_(std::move(closing)), defaultButton_(defaultButton) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Close) closing_();
        if (event->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(event);
            if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
                (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
                defaultButton_->click();
                return true;
            }
        }
        return false;
    }

private:
    std::function<void()> closing_;
    QPushButton* defaultButton_;
};

QWidget* sectionBlock(const OnboardingModel::Section& section, QWidget* parent) {
    auto* block = new QWidget(parent);
    auto* stack = new QVBoxLayout(block);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);
    auto* title = new QLabel(QString::fromStdString(section.title), block);
    title->setTextFormat(Qt::PlainText);
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    auto* text = new QLabel(QString::fromStdString(section.text), block);
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    QPalette palette = text->palette();
    palette.setColor(QPalette::WindowText, paneui::ZorvikTheme::SystemLook::color(paneui::ThemeRole::hidden));
    text->setPalette(palette);
    stack->addWidget(title);
    stack->addWidget(text);
    return block;
}

}  // namespace

OnboardingWindowController::OnboardingWindowController(AppSettings& settings, const std::string& frameAutosaveName,
                                                       platform::UserDefaults* frames)
    : settings_(settings) {
    present = [] {};
    window_ = new TopicWindow();
    window_->setObjectName(QStringLiteral("OnboardingWindow"));
    window_->setHelpTopic(HelpTopic::permissions);
    window_->setWindowTitle(QStringLiteral("Berechtigungen & Zugriff"));
    window_->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);

    auto* stack = new QVBoxLayout(window_);
    stack->setContentsMargins(24, 24, 24, 24);
    stack->setSpacing(20);
    // A restored frame may be any size; a collapsed one is repaired when shown.
    stack->setSizeConstraint(QLayout::SetNoConstraint);
    auto* heading = new QLabel(QStringLiteral("Berechtigungen & Zugriff"), window_);
    QFont headingFont = heading->font();
    headingFont.setPointSizeF(headingFont.pointSizeF() * 1.5);
    headingFont.setWeight(QFont::DemiBold);
    heading->setFont(headingFont);
    stack->addWidget(heading);
    for (const auto& section : OnboardingModel::sections()) stack->addWidget(sectionBlock(section, window_));
    stack->addStretch(1);

    auto* footer = new QHBoxLayout();
    footer->addStretch(1);
    later_ = new QPushButton(QStringLiteral("Später"), window_);
    start_ = new QPushButton(QStringLiteral("Los geht's"), window_);
    start_->setDefault(true);
    start_->setAutoDefault(true);
    footer->addWidget(later_);
    footer->addWidget(start_);
    stack->addLayout(footer);
    for (QPushButton* button : {later_, start_})
        QObject::connect(button, &QPushButton::clicked, window_, [this] { window_->close(); });

    window_->installEventFilter(new CloseWatcher(window_, [this] { settings_.setOnboardingShown(true); }, start_));
    window_->resize(520, 480);
    normalizeCollapsedFrame();
    SmallWindow::centre(*window_);
    SmallWindow::keepFrame(*window_, frames, frameAutosaveName);

    present = [this] { SmallWindow::bringToFront(*window_); };
    normalizeCollapsedFrame();
}

OnboardingWindowController::~OnboardingWindowController() { delete window_; }

void OnboardingWindowController::showIfNeeded() {
    if (settings_.onboardingShown()) return;
    show();
}

void OnboardingWindowController::show() {
    normalizeCollapsedFrame();
    if (present) present();
}

void OnboardingWindowController::normalizeCollapsedFrame() {
    if (window_) SmallWindow::repairCollapsedFrame(*window_, 520, 480);
}

}  // namespace zorvik::appshell
