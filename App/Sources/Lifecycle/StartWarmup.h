#pragma once
// Loads shared data the start would otherwise load where it is first needed, on a thread of its
// own while the main thread builds the window: the name collation's data (the listing's thread
// keys every name with it) and the content type database (the first rows' symbols ask it, on the
// main thread). Each is guarded by its owner, so whoever needs it first finds it ready or waits for
// the rest of its loading.

#include <thread>

namespace zorvik::app {

class StartWarmup {
public:
    StartWarmup();
    // Waits for the loading to end.
    ~StartWarmup();
    StartWarmup(const StartWarmup&) = delete;
    StartWarmup& operator=(const StartWarmup&) = delete;

private:
    std::thread thread_;
};

}  // namespace zorvik::app
