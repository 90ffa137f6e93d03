#pragma once
// Views that rebuild what they draw after a theme, contrast or light/dark change. When the main
// window re-applies the theme it walks its view tree and calls reapplyAppearance() on each of them.

namespace zorvik::paneui {

class AppearanceReapplying {
public:
    virtual ~AppearanceReapplying() = default;
    virtual void reapplyAppearance() = 0;
};

}  // namespace zorvik::paneui
