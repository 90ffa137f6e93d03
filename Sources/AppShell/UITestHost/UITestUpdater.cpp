#include "AppShell/UITestHost/UITestUpdater.h"

namespace zorvik::appshell {

void UITestUpdater::setAutomaticallyChecksForUpdates(bool on) {
    checks_ = on;
    changed();
}

void UITestUpdater::setAutomaticallyDownloadsUpdates(bool on) {
    if (checks_) downloads_ = on;
    changed();
}

}  // namespace zorvik::appshell
