#pragma once
// Follows the desktop's look: the application palette, the colour-scheme preference of the desktop
// portal (over the session bus, when reachable) and the high-contrast setting. When the desktop
// asks for dark while the palette is light, the application switches to Fusion with one dark
// palette, so menus, dialogs and panes agree. Every change is announced to the observers of
// observeSystemColors() through the main queue.

#include "FileKitCore/Concurrency/Observable.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QDBusVariant;

namespace zorvik::filekitcore {
class MainQueue;
}

namespace zorvik::paneui {

class DesktopContrastSetting;

namespace ZorvikTheme {
// Runs `action` on the main queue after each change of the system colours (palette, colour scheme,
// contrast); the subscription ends the observation.
[[nodiscard]] filekitcore::Subscription observeSystemColors(std::function<void()> action);
}  // namespace ZorvikTheme

class SystemAppearance final : public QObject {
    Q_OBJECT

public:
    // Main thread, after the application object; `mainQueue` outlives it.
    explicit SystemAppearance(filekitcore::MainQueue& mainQueue, QObject* parent = nullptr);
    ~SystemAppearance() override;

    // Reads the contrast setting and starts following palette, portal and contrast changes.
    void start();

    // A colour-scheme value as the portal reports it: 1 dark, 2 light, anything else (or none) no
    // preference, which leaves the decision to the palette.
    void applyColorScheme(std::optional<std::uint32_t> scheme);
    // Whether the application runs on our dark palette because the desktop asked for dark.
    bool switchedToDark() const { return switchedToDark_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private Q_SLOTS:
    void portalSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    void followPortal();
    void contrastChanged();
    void reconcile();
    void announce();

    filekitcore::MainQueue& mainQueue_;
    std::unique_ptr<DesktopContrastSetting> contrast_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool announcePending_ = false;
    bool switchedToDark_ = false;
    bool adjustingPalette_ = false;
    QString styleBeforeSwitch_;
};

}  // namespace zorvik::paneui
