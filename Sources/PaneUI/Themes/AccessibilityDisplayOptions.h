#pragma once
// Where the system's accessibility display notices come from. On this desktop that is the
// high-contrast setting (the one the system appearance follows); tests hand in their own source.

#include "FileKitCore/Concurrency/Observable.h"

#include <functional>

namespace zorvik::paneui {

// Called once with the handler of the notices: the source runs it on the main thread after each
// change for as long as the returned subscription lives.
using AccessibilityDisplaySource = std::function<filekitcore::Subscription(std::function<void()> changed)>;

// The desktop's high-contrast setting; a desktop without that setting never announces a change.
AccessibilityDisplaySource desktopAccessibilityDisplayOptions();

}  // namespace zorvik::paneui
