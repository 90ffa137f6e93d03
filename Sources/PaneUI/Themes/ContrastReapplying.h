#pragma once
// Views that rebuild their line widths and colours when the increased-contrast setting changes.
// The main window calls reapplyContrast() on each of them; they re-apply, then update().

namespace zorvik::paneui {

class ContrastReapplying {
public:
    virtual ~ContrastReapplying() = default;
    virtual void reapplyContrast() = 0;
};

}  // namespace zorvik::paneui
