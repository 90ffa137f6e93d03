#pragma once
// Loads shared data the start would otherwise load where it is first needed, on threads of its
// own while the main thread builds the window: the desktop's high-contrast setting (the first
// settings read loads GIO's settings backend, a few milliseconds) from before the application
// object on, when asked for; and once the application object exists (the locale it sets is the
// one the rest is loaded for), the name collation's data (the listing's thread keys every name
// with it) and the content type database (the first rows' symbols ask it, on the main thread) on
// one thread, the rows' formatters with the time zone data (each pane's store asks for them) on
// another. Each is guarded by its owner, so whoever needs it first finds it ready or waits for
// the rest of its loading.

#include <thread>
#include <vector>

namespace zorvik::app {

class StartWarmup {
public:
    // `readsDesktopContrast`: the desktop's high-contrast setting is read into the theme's flag,
    // starting now; the flag holds it once awaitDesktopContrast() has returned.
    explicit StartWarmup(bool readsDesktopContrast = false);
    // Waits for the loading to end.
    ~StartWarmup();
    StartWarmup(const StartWarmup&) = delete;
    StartWarmup& operator=(const StartWarmup&) = delete;

    // Starts loading the collation, the content types and the formatters (once; after the
    // application object is made).
    void startLoading();
    // Returns once the desktop's contrast is in the theme's flag (at once when it was not asked
    // for); reads it here when no thread could be started for it.
    void awaitDesktopContrast();

private:
    std::vector<std::thread> threads_;
    std::thread contrast_;
    bool contrastLeft_ = false;  // asked for, and no thread reads it
    bool loading_ = false;
};

}  // namespace zorvik::app
