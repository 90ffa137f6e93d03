#pragma once
// Loads shared data the start would otherwise load where it is first needed, on two threads of
// its own while the main thread builds the window: the name collation's data (the listing's thread
// keys every name with it) and the content type database (the first rows' symbols ask it, on the
// main thread) on one, the rows' formatters with the time zone data (each pane's store asks for
// them) on the other. Each is guarded by its owner, so whoever needs it first finds it ready or
// waits for the rest of its loading.

#include <thread>
#include <vector>

namespace zorvik::app {

class StartWarmup {
public:
    StartWarmup();
    // Waits for the loading to end.
    ~StartWarmup();
    StartWarmup(const StartWarmup&) = delete;
    StartWarmup& operator=(const StartWarmup&) = delete;

private:
    std::vector<std::thread> threads_;
};

}  // namespace zorvik::app
