#include "AppShell/About/AboutWindowController.h"

#include "AppShell/Theme/TooltipSwitch.h"
#include "AppShell/Windows/SmallWindow.h"
#include "AppShell/Windows/TopicWindow.h"
#include "PaneUI/Themes/SystemLook.h"

#include <nlohmann/json.hpp>

#include <QEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSvgRenderer>
#include <QVBoxLayout>

#include <fmt/format.h>

#include <map>

#ifndef ZORVIK_VERSION
#define ZORVIK_VERSION ""
#endif
#ifndef ZORVIK_BUILD_NUMBER
#define ZORVIK_BUILD_NUMBER ""
#endif
#ifndef ZORVIK_COPYRIGHT
#define ZORVIK_COPYRIGHT ""
#endif
#ifndef ZORVIK_PROVIDER_URL
#define ZORVIK_PROVIDER_URL ""
#endif

namespace zorvik::appshell {

namespace AboutView {

Info defaultInfo() {
    return [](std::string_view key) -> nlohmann::json {
        if (key == "shortVersion") return ZORVIK_VERSION;
        if (key == "build") return ZORVIK_BUILD_NUMBER;
        if (key == "copyright") return ZORVIK_COPYRIGHT;
        return nullptr;
    };
}

std::string versionText(const Info& info) {
    if (!info) return {};
    const nlohmann::json version = info("shortVersion");
    const nlohmann::json build = info("build");
    if (!version.is_string() || !build.is_string()) return {};
    return fmt::format("Version {} ({})", version.get<std::string>(), build.get<std::string>());
}

std::string copyrightText(const Info& info) {
    if (!info) return {};
    const nlohmann::json notice = info("copyright");
    return notice.is_string() ? notice.get<std::string>() : std::string();
}

std::string providerURL() { return ZORVIK_PROVIDER_URL; }

}  // namespace AboutView

namespace BrandingAsset {

namespace {

std::map<std::string, QPixmap>& loaded() {
    static std::map<std::string, QPixmap> images;
    return images;
}
int reads = 0;

}  // namespace

std::optional<QPixmap> logo(bool dark, const std::optional<std::string>& resources) {
    const std::string name = dark ? "logo-dark" : "logo";
    if (const auto found = loaded().find(name); found != loaded().end()) return found->second;
    if (!resources) return std::nullopt;
    const QString file = QString::fromStdString(*resources + "/Branding/" + name + ".svg");
    if (!QFileInfo(file).isFile()) return std::nullopt;
    QSvgRenderer renderer(file);
    if (!renderer.isValid() || renderer.defaultSize().isEmpty()) return std::nullopt;
    // 200 wide at twice the pixel density, the height in proportion.
    const QSize size = renderer.defaultSize().scaled(400, 4000, Qt::KeepAspectRatio);
    QPixmap image(size);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    painter.end();
    image.setDevicePixelRatio(2.0);
    ++reads;
    loaded()[name] = image;
    return image;
}

int diskReads() { return reads; }

void resetForTesting() {
    loaded().clear();
    reads = 0;
}

}  // namespace BrandingAsset

namespace {

QLabel* secondaryLabel(const QString& text, QWidget* parent, qreal pointSize) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignHCenter);
    QFont font = label->font();
    font.setPointSizeF(pointSize);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, paneui::ZorvikTheme::SystemLook::color(paneui::ThemeRole::hidden));
    label->setPalette(palette);
    return label;
}

// Swaps the logo when the desktop changes between light and dark.
class PaletteWatcher final : public QObject {
public:
    PaletteWatcher(QObject* parent, std::function<void()> changed) : QObject(parent), changed_(std::move(changed)) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ApplicationPaletteChange) changed_();
        return false;
    }

private:
    std::function<void()> changed_;
};

}  // namespace

AboutWindowController::AboutWindowController(std::function<void()> openLicenses, const std::string& frameAutosaveName,
                                             std::function<void(const QUrl&)> openURL, Options options)
    : options_(std::move(options)), openLicenses_(std::move(openLicenses)), openURL_(std::move(openURL)) {
    present = [] {};
    window_ = new TopicWindow();
    window_->setObjectName(QStringLiteral("AboutWindow"));
    window_->setHelpTopic(HelpTopic::start);
    window_->setWindowTitle(QStringLiteral("Über Zorvik"));
    window_->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);

    auto* stack = new QVBoxLayout(window_);
    stack->setSpacing(8);
    stack->setContentsMargins(20, 20, 20, 20);
    stack->addStretch(1);

    auto* icon = new QLabel(window_);
    icon->setAlignment(Qt::AlignHCenter);
    QIcon appIcon = QGuiApplication::windowIcon();
    if (appIcon.isNull() && options_.resources)
        appIcon = QIcon(QString::fromStdString(*options_.resources + "/icons/zorvik.svg"));
    icon->setPixmap(appIcon.pixmap(64, 64));
    stack->addWidget(icon);

    auto* name = new QLabel(QStringLiteral("Zorvik"), window_);
    name->setAlignment(Qt::AlignHCenter);
    QFont nameFont = name->font();
    nameFont.setPointSizeF(nameFont.pointSizeF() * 1.6);
    nameFont.setWeight(QFont::DemiBold);
    name->setFont(nameFont);
    stack->addWidget(name);

    const qreal callout = window_->font().pointSizeF();
    const qreal footnote = callout * 0.85;
    stack->addWidget(secondaryLabel(QStringLiteral("ausgesprochen „Sor-wick“"), window_, callout));
    version_ = secondaryLabel(QString::fromStdString(AboutView::versionText(options_.info)), window_, callout);
    stack->addWidget(version_);

    // The provider's block, only when there is a provider to name: a logo or an address.
    const std::string address = AboutView::providerURL();
    logo_ = new QLabel(window_);
    logo_->setAlignment(Qt::AlignHCenter);
    by_ = secondaryLabel(QStringLiteral("von"), window_, footnote);
    stack->addWidget(by_);
    stack->addWidget(logo_);
    QPushButton* link = nullptr;
    if (!address.empty()) {
        const QUrl url(QString::fromStdString(address));
        link = new QPushButton(url.host().isEmpty() ? QString::fromStdString(address) : url.host(), window_);
        link->setFlat(true);
        link->setCursor(Qt::PointingHandCursor);
        QPalette palette = link->palette();
        palette.setColor(QPalette::ButtonText, palette.color(QPalette::Link));
        link->setPalette(palette);
        zorvikHelp(link, QStringLiteral("Öffnet %1 im Browser").arg(link->text()));
        QObject::connect(link, &QPushButton::clicked, window_, [this, url] {
            if (openURL_) openURL_(url);
        });
        stack->addWidget(link, 0, Qt::AlignHCenter);
    }
    hasLink_ = link != nullptr;
    updateLogo();

    auto* rights = secondaryLabel(QString::fromStdString(AboutView::copyrightText(options_.info)), window_, footnote);
    stack->addWidget(rights);

    licenses_ = new QPushButton(QStringLiteral("Lizenzen …"), window_);
    zorvikHelp(licenses_, QStringLiteral("Zeigt die Lizenztexte der verwendeten Fremdkomponenten"));
    QObject::connect(licenses_, &QPushButton::clicked, window_, [this] {
        if (openLicenses_) openLicenses_();
    });
    stack->addWidget(licenses_, 0, Qt::AlignHCenter);
    stack->addStretch(1);

    // A restored frame may be any size; a collapsed one is repaired when shown.
    stack->setSizeConstraint(QLayout::SetNoConstraint);
    window_->resize(window_->sizeHint().expandedTo(QSize(400, 380)));
    window_->installEventFilter(new PaletteWatcher(window_, [this] { updateLogo(); }));
    SmallWindow::keepFrame(*window_, options_.frames, frameAutosaveName);

    present = [this] { SmallWindow::bringToFront(*window_); };
    normalizeCollapsedFrame();
}

AboutWindowController::~AboutWindowController() { delete window_; }

void AboutWindowController::updateLogo() {
    const bool dark = paneui::ZorvikTheme::SystemLook::isDarkPalette(window_->palette());
    const auto image = BrandingAsset::logo(dark, options_.resources);
    logo_->setVisible(image.has_value());
    if (image) logo_->setPixmap(*image);
    logo_->setAccessibleName(QStringLiteral("Logo"));
    by_->setVisible(hasLink_ || image.has_value());
}

void AboutWindowController::show() {
    normalizeCollapsedFrame();
    if (present) present();
}

void AboutWindowController::normalizeCollapsedFrame() {
    if (window_) SmallWindow::repairCollapsedFrame(*window_, 400, 380);
}

}  // namespace zorvik::appshell
