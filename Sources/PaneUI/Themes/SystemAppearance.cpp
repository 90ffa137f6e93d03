#include "PaneUI/Themes/SystemAppearance.h"

#include "FileKitCore/Concurrency/MainQueue.h"
#include "PaneUI/Themes/DesktopContrastSetting.h"
#include "PaneUI/Themes/SystemLook.h"
#include "PaneUI/Themes/ThemeAppearance.h"
#include "PaneUI/Themes/ThemeSelection.h"
#include "PaneUI/Themes/ZorvikStyle.h"
#include "Platform/Log.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusVariant>
#include <QEvent>

namespace zorvik::paneui {

namespace {

const platform::Log& log() {
    static const platform::Log instance("quintaris.zorvik.paneui", "appearance");
    return instance;
}

constexpr const char* portalService = "org.freedesktop.portal.Desktop";
constexpr const char* portalPath = "/org/freedesktop/portal/desktop";
constexpr const char* portalInterface = "org.freedesktop.portal.Settings";
constexpr const char* appearanceGroup = "org.freedesktop.appearance";
constexpr const char* colorSchemeKey = "color-scheme";

filekitcore::Observable<>& systemColorsChanged() {
    static filekitcore::Observable<>* observable = new filekitcore::Observable<>;
    return *observable;
}

// The portal wraps the value in one or two variants.
std::optional<std::uint32_t> colorSchemeValue(QVariant value) {
    for (int depth = 0; depth < 3 && value.metaType() == QMetaType::fromType<QDBusVariant>(); ++depth) {
        value = value.value<QDBusVariant>().variant();
    }
    bool ok = false;
    std::uint32_t scheme = value.toUInt(&ok);
    if (!ok) return std::nullopt;
    return scheme;
}

}  // namespace

filekitcore::Subscription ZorvikTheme::observeSystemColors(std::function<void()> action) {
    return systemColorsChanged().subscribe([action = std::move(action)] { action(); });
}

SystemAppearance::SystemAppearance(filekitcore::MainQueue& mainQueue, QObject* parent)
    : QObject(parent), mainQueue_(mainQueue) {}

SystemAppearance::~SystemAppearance() {
    *alive_ = false;
    if (qApp) qApp->removeEventFilter(this);
}

void SystemAppearance::start() {
    readSystemIncreaseContrast();
    contrast_ = std::make_unique<DesktopContrastSetting>([this] { contrastChanged(); });
    qApp->installEventFilter(this);
    followPortal();
    reconcile();
}

void SystemAppearance::followPortal() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        log().info("no session bus: the palette decides between light and dark");
        return;
    }
    bus.connect(portalService, portalPath, portalInterface, "SettingChanged", this,
                SLOT(portalSettingChanged(QString, QString, QDBusVariant)));
    QDBusMessage read = QDBusMessage::createMethodCall(portalService, portalPath, portalInterface, "Read");
    read << QString::fromLatin1(appearanceGroup) << QString::fromLatin1(colorSchemeKey);
    // Asked without waiting: a slow or missing portal never holds up the main thread.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(read, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        QDBusMessage reply = call->reply();
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()) {
            applyColorScheme(colorSchemeValue(reply.arguments().constFirst()));
        } else {
            log().info("desktop portal gives no colour scheme: the palette decides");
        }
        call->deleteLater();
    });
}

void SystemAppearance::portalSettingChanged(const QString& group, const QString& key, const QDBusVariant& value) {
    if (group != QLatin1String(appearanceGroup) || key != QLatin1String(colorSchemeKey)) return;
    applyColorScheme(colorSchemeValue(value.variant()));
}

void SystemAppearance::applyColorScheme(std::optional<std::uint32_t> scheme) {
    std::optional<bool> dark;
    if (scheme == 1u) dark = true;
    else if (scheme == 2u) dark = false;
    setDesktopPrefersDark(dark);
    reconcile();
    announce();
}

void SystemAppearance::contrastChanged() {
    readSystemIncreaseContrast();
    announce();
}

void SystemAppearance::reconcile() {
    const bool wantsDark = desktopPrefersDark() == true;
    const bool paletteDark = ZorvikTheme::SystemLook::isDarkPalette(QApplication::palette());
    adjustingPalette_ = true;
    if (wantsDark && !paletteDark && !switchedToDark_) {
        auto* ours = dynamic_cast<ZorvikStyle*>(QApplication::style());
        QStyle* current = ours && ours->baseStyle() ? ours->baseStyle() : QApplication::style();
        styleBeforeSwitch_ = current ? current->name() : QString();
        switchedToDark_ = true;
        ZorvikStyle::install(QStringLiteral("Fusion"));
        QApplication::setPalette(ZorvikTheme::SystemLook::darkPalette());
        log().info("desktop asks for dark: switched to Fusion with a dark palette");
    } else if (!wantsDark && switchedToDark_) {
        switchedToDark_ = false;
        if (!styleBeforeSwitch_.isEmpty()) ZorvikStyle::install(styleBeforeSwitch_);
        QApplication::setPalette(QPalette());  // back to the desktop's palette
        log().info("desktop no longer asks for dark: back to the desktop style");
    }
    adjustingPalette_ = false;
}

bool SystemAppearance::eventFilter(QObject* watched, QEvent* event) {
    if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange && !adjustingPalette_) {
        reconcile();
        announce();
    }
    return QObject::eventFilter(watched, event);
}

void SystemAppearance::announce() {
    if (announcePending_) return;
    announcePending_ = true;
    mainQueue_.post([this, alive = std::weak_ptr<bool>(alive_)] {
        auto stillAlive = alive.lock();
        if (!stillAlive || !*stillAlive) return;
        announcePending_ = false;
        systemColorsChanged().notify();
    });
}

}  // namespace zorvik::paneui
