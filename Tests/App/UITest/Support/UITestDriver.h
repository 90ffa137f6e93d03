#pragma once
// Drives the real application under a virtual display, as a keyboard user does: a test volume in
// the test program's private mount namespace, an Xvfb display of its own, the staged program started
// in the UI-test host mode, keys and text through XTest, top-level windows and their titles, and
// pictures of windows. Every wait polls with a deadline; each piece ends what it started, by pid.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zorvik::uitest {

using Deadline = std::chrono::steady_clock::time_point;
inline Deadline within(std::chrono::milliseconds span) { return std::chrono::steady_clock::now() + span; }
// Polls `condition` until it holds or the deadline passes; true when it held.
bool waitUntil(const std::function<bool()>& condition, Deadline deadline);

// A tmpfs at /mnt/ZORV-UI-<id> holding the marker with the run's token, and the home folder
// <volume>/home with home/start. None when the program has no mount namespace of its own.
class TestVolume {
public:
    static std::optional<TestVolume> make();
    // A folder /mnt/ZORV-UI-<id> with a marker but no volume mounted on it.
    static std::optional<TestVolume> unmounted();
    TestVolume(TestVolume&& other) noexcept;
    TestVolume& operator=(TestVolume&&) = delete;
    ~TestVolume();

    std::string id;     // 8 lower-case hex digits
    std::string token;  // begins with the id
    std::filesystem::path root;
    std::filesystem::path home;

    std::filesystem::path start() const { return home / "start"; }
    std::filesystem::path openLog() const { return home / "opened.log"; }

private:
    TestVolume() = default;
    bool mounted_ = false;
};

struct Window {
    unsigned long id = 0;
    std::string title;
    int width = 0;
    int height = 0;
};

// Xvfb on a display number it picks itself, without TCP; ended by its pid.
class VirtualDisplay {
public:
    // None when the server does not start within the deadline.
    static std::unique_ptr<VirtualDisplay> start(int width = 1280, int height = 800);
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    std::string name() const { return ":" + std::to_string(number_); }

    // The mapped top-level windows with their titles (UTF-8) and sizes.
    std::vector<Window> windows();
    // The first mapped top-level window whose title holds `part`, within the deadline.
    std::optional<Window> waitForWindow(const std::string& part, Deadline deadline);
    // Gives the window the keyboard (there is no window manager) and raises it.
    void focus(const Window& window);
    // A chord as the key map writes it ("ctrl+q", "F7", "Return", "shift+Tab"): pressed and released.
    void press(const std::string& chord);
    // Types the text; characters the server's key map lacks go through a spare keycode.
    void type(const std::string& text);
    // The window's picture as a PNG in the screenshots folder; the file's path.
    std::filesystem::path screenshot(const Window& window, const std::string& name);
    // The window's pixels as they are now; empty when it cannot be read.
    std::vector<std::uint32_t> picture(const Window& window);
    // Waits until the window's picture differs from `before` in more than `pixels` pixels (a
    // blinking text cursor is fewer) and then stays the same between two looks; true when it did.
    bool waitForChange(const Window& window, const std::vector<std::uint32_t>& before, std::size_t pixels,
                       Deadline deadline);

private:
    VirtualDisplay() = default;
    struct X;
    std::unique_ptr<X> x_;
    pid_t pid_ = -1;
    int number_ = 0;
};

// The staged program started in the test mode on a volume; ended by its pid when still running.
class RunningApp {
public:
    // `extra`: further switches and arguments after the home and token; `variables`: further
    // "NAME=value" entries of its environment (SHELL for the terminal's shell).
    RunningApp(const TestVolume& volume, const VirtualDisplay& display, std::vector<std::string> extra = {},
               std::vector<std::string> variables = {});
    ~RunningApp();
    RunningApp(const RunningApp&) = delete;
    RunningApp& operator=(const RunningApp&) = delete;

    static std::string program();
    // The variables every started program gets: the display, the locale, no session bus, and a
    // HOME and XDG folders in the sentinel folder outside the volume.
    std::vector<std::string> environment() const;

    bool started() const { return pid_ > 0; }
    // The exit status (or 128 + signal), none when it runs on past the deadline.
    std::optional<int> waitForExit(Deadline deadline);
    // Sends the signal (SIGKILL: the end of a crash, with no chance to clean up) and waits for the
    // end as waitForExit does.
    std::optional<int> signal(int number, Deadline deadline);
    // What it wrote to standard error so far.
    std::string standardError() const;
    // The folder its HOME and XDG variables name; the test mode must leave it empty.
    const std::filesystem::path& sentinel() const { return sentinel_; }

    // Runs another program with the same environment, the runtime folder of the test home added;
    // its exit status.
    int run(const std::vector<std::string>& arguments, std::chrono::milliseconds limit);

private:
    std::filesystem::path scratch_;
    std::filesystem::path sentinel_;
    std::string display_;
    std::filesystem::path runtime_;
    std::vector<std::string> variables_;
    pid_t pid_ = -1;
    std::optional<int> status_;
};

// Whether the folder holds nothing at all.
bool isEmptyFolder(const std::filesystem::path& folder);
std::string contentOf(const std::filesystem::path& file);

}  // namespace zorvik::uitest
