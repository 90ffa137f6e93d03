#include "PaneUI/Themes/AccessibilityDisplayOptions.h"

#include "PaneUI/Themes/DesktopContrastSetting.h"

#include <memory>

namespace zorvik::paneui {

AccessibilityDisplaySource desktopAccessibilityDisplayOptions() {
    return [](std::function<void()> changed) {
        // The watch ends with the subscription.
        auto setting = std::make_shared<DesktopContrastSetting>(std::move(changed));
        return filekitcore::Subscription([setting = std::move(setting)]() mutable { setting.reset(); });
    };
}

}  // namespace zorvik::paneui
