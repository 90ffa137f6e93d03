#pragma once
// Loads shared data the start would otherwise load on the main thread, on threads of their own
// while the main thread does other work: the name collation's data and the content type database
// (the listing's thread and the rows' symbols ask them), and the image format plug-ins (the first
// image Qt reads from a file asks every one of them whether it reads that format). Each is
// guarded by its owner, so whoever needs it first finds it ready or waits for the rest of its
// loading.

#include <thread>

namespace zorvik::app {

class StartWarmup {
public:
    // Begins with the collation data and the content types. Needs the application object.
    StartWarmup();
    // Waits for the loading to end.
    ~StartWarmup();
    StartWarmup(const StartWarmup&) = delete;
    StartWarmup& operator=(const StartWarmup&) = delete;

    // Loads the image format plug-ins. Called once the start has made its own threads: a
    // plug-in's loading holds the dynamic loader's locks, which every new thread waits for.
    void loadImageFormats();

private:
    std::thread data_;
    std::thread images_;
};

}  // namespace zorvik::app
