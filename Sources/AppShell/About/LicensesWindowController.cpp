#include "AppShell/About/LicensesWindowController.h"

#include "AppShell/Windows/SmallWindow.h"
#include "AppShell/Windows/TopicWindow.h"
#include "PaneUI/Themes/ThemeFonts.h"
#include "Platform/WholeFile.h"

#include <QLabel>
#include <QScrollArea>
#include <QStringDecoder>
#include <QVBoxLayout>

namespace zorvik::appshell {

std::vector<LicenseEntry> LicenseEntry::bundled(AppEdition) {
    // What this build links, the palette of the theme "nord" and the shipped TextMate grammars.
    // The build copies each text into licenses/ (the system's copyright file of the library's
    // package, or ours in Resources/); the grammars' text is assembled with them.
    return {
        {"Qt", "LICENSE-Qt"},
        {"Qt PDF", "LICENSE-Qt-PDF"},
        {"Qt Multimedia", "LICENSE-Qt-Multimedia"},
        {"ICU", "LICENSE-ICU"},
        {"OpenSSL", "LICENSE-OpenSSL"},
        {"GLib", "LICENSE-GLib"},
        {"gnome-desktop", "LICENSE-gnome-desktop"},
        {"{fmt}", "LICENSE-fmt"},
        {"nlohmann/json", "LICENSE-nlohmann-json"},
        {"libsystemd", "LICENSE-libsystemd"},
        {"libarchive", "LICENSE-libarchive"},
        {"Oniguruma", "LICENSE-Oniguruma"},
        {"Expat", "LICENSE-Expat"},
        {"libvterm", "LICENSE-libvterm"},
        {"Nord", "LICENSE-Nord"},
        {"TextMate-Grammatiken", "LICENSE-TextMate-Grammatiken"},
    };
}

std::optional<std::string> LicenseEntry::text(const std::optional<std::string>& resources) const {
    if (!resources) return std::nullopt;
    const auto bytes = platform::readWholeRegularFile(*resources + "/licenses/" + resourceName + ".txt");
    if (!bytes || !*bytes) return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(QByteArrayView(bytes->value().data(), static_cast<qsizetype>(bytes->value().size())));
    if (decoder.hasError()) return std::nullopt;
    return text.toStdString();
}

LicensesWindowController::LicensesWindowController(const std::vector<LicenseEntry>& licenses,
                                                   const std::string& frameAutosaveName, const LoadText& loadText,
                                                   platform::UserDefaults* frames) {
    present = [] {};
    for (const LicenseEntry& entry : licenses) {
        titles_.push_back(entry.title);
        sections_.push_back({entry.title, loadText ? loadText(entry).value_or(std::string()) : std::string()});
    }

    window_ = new TopicWindow();
    window_->setObjectName(QStringLiteral("LicensesWindow"));
    window_->setHelpTopic(HelpTopic::start);
    window_->setWindowTitle(QStringLiteral("Lizenzen"));

    auto* page = new QWidget();
    auto* stack = new QVBoxLayout(page);
    stack->setSpacing(8);
    stack->setContentsMargins(16, 16, 16, 16);
    QFont heading = window_->font();
    heading.setBold(true);
    for (const LicenseSection& section : sections_) {
        auto* title = new QLabel(QString::fromStdString(section.title), page);
        title->setTextFormat(Qt::PlainText);
        title->setFont(heading);
        stack->addWidget(title);
        auto* text = new QLabel(QString::fromStdString(section.text), page);
        text->setTextFormat(Qt::PlainText);
        text->setFont(paneui::ZorvikTheme::monoFont());
        text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        stack->addWidget(text);
    }
    stack->addStretch(1);

    auto* scroll = new QScrollArea(window_);
    scroll->setWidget(page);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* layout = new QVBoxLayout(window_);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroll);

    window_->setMinimumSize(640, 480);
    window_->resize(720, 560);
    SmallWindow::keepFrame(*window_, frames, frameAutosaveName);

    present = [this] { SmallWindow::bringToFront(*window_); };
}

LicensesWindowController::~LicensesWindowController() { delete window_; }

void LicensesWindowController::show() {
    if (present) present();
}

}  // namespace zorvik::appshell
