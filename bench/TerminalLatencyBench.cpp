// Key-to-screen latency of a terminal view on a virtual display: XTEST key presses into the
// window of one view with its session (helpers/TerminalHostProgram, running `cat`), 40 ms apart,
// each timed until the window's image of the line being typed changes; the same against xterm.
// Then the coupled mode: the letters of a `cd` line typed into zsh, once in the bare view and once
// in the main window's drawer (helpers/TerminalWindowProgram), whose hooks report the line, the
// coupling previewing the folder it names. Median and p99 over 200 keys each.
// The line's pixels are read through the X server's shared-memory extension where it has it, so
// that each look at them costs about the same for every peer; "socket" reads them through the
// connection instead, as the first figures of this benchmark did (a look then took 140 µs for
// xterm's 1200 x 13 strip and 340 µs for the view's 1600 x 19 one, and so did the steps in which
// a change could be seen).
// Usage: TerminalLatencyBench [cat] [socket]   (cat: only the keys into `cat`, against xterm)

#include "BenchSupport.h"
#include "TerminalBenchDisplay.h"

#if !ZORVIK_HAVE_XTST
#include <cstdio>
int main() {
    std::printf("TerminalLatencyBench: built without the XTEST library (libxtst-dev, scripts/bootstrap bench)\n");
    return 0;
}
#else

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#if ZORVIK_HAVE_XSHM
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#endif

#include <fcntl.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>

using namespace zorvik::bench;
namespace fs = std::filesystem;

namespace {

constexpr int cols = 200;
constexpr int rows = 40;
constexpr int keys = 200;
constexpr int keysPerLine = 100;
constexpr auto keyGap = std::chrono::milliseconds(40);

struct Result {
    double median = -1;
    double p99 = -1;
};

bool socketReads = false;

// One row's strip of a window, read into a shared-memory segment (the server copies the pixels
// there; only the request and its reply go through the socket). Without the extension, or with
// `socketReads`, through the socket.
class StripReader {
public:
    StripReader(Display* dpy, Window window, int width, int height) : dpy_(dpy), window_(window), width_(width), height_(height) {
#if ZORVIK_HAVE_XSHM
        XWindowAttributes attrs;
        if (socketReads || !XShmQueryExtension(dpy) || !XGetWindowAttributes(dpy, window, &attrs)) return;
        image_ = XShmCreateImage(dpy, attrs.visual, static_cast<unsigned>(attrs.depth), ZPixmap, nullptr, &shm_,
                                 static_cast<unsigned>(width), static_cast<unsigned>(height));
        if (!image_) return;
        shm_.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(image_->bytes_per_line * image_->height), IPC_CREAT | 0600);
        shm_.shmaddr = image_->data = shm_.shmid >= 0 ? static_cast<char*>(shmat(shm_.shmid, nullptr, 0)) : reinterpret_cast<char*>(-1);
        shm_.readOnly = False;
        if (shm_.shmaddr == reinterpret_cast<char*>(-1) || !XShmAttach(dpy, &shm_)) {
            if (shm_.shmid >= 0) shmctl(shm_.shmid, IPC_RMID, nullptr);
            image_->data = nullptr;
            XDestroyImage(image_);
            image_ = nullptr;
            return;
        }
        XSync(dpy, False);
        shmctl(shm_.shmid, IPC_RMID, nullptr);  // gone once both sides have let go of it
#endif
    }
    ~StripReader() {
#if ZORVIK_HAVE_XSHM
        if (!image_) return;
        XShmDetach(dpy_, &shm_);
        XSync(dpy_, False);
        shmdt(shm_.shmaddr);
        image_->data = nullptr;
        XDestroyImage(image_);
#endif
    }
    StripReader(const StripReader&) = delete;
    StripReader& operator=(const StripReader&) = delete;

    std::vector<unsigned char> read(int x, int y) {
#if ZORVIK_HAVE_XSHM
        if (image_) {
            if (!XShmGetImage(dpy_, window_, image_, x, y, AllPlanes)) return {};
            return std::vector<unsigned char>(image_->data, image_->data + image_->bytes_per_line * image_->height);
        }
#endif
        XImage* image = XGetImage(dpy_, window_, x, y, static_cast<unsigned>(width_), static_cast<unsigned>(height_), AllPlanes, ZPixmap);
        if (!image) return {};
        std::vector<unsigned char> bytes(image->data, image->data + image->bytes_per_line * image->height);
        XDestroyImage(image);
        return bytes;
    }
    // Whether the strip now differs from `before` (a failed read counts as unchanged).
    bool differs(int x, int y, const std::vector<unsigned char>& before) {
#if ZORVIK_HAVE_XSHM
        if (image_) {
            if (!XShmGetImage(dpy_, window_, image_, x, y, AllPlanes)) return false;
            const auto size = static_cast<std::size_t>(image_->bytes_per_line * image_->height);
            return size != before.size() || std::memcmp(image_->data, before.data(), size) != 0;
        }
#endif
        const auto now = read(x, y);
        return !now.empty() && now != before;
    }

private:
    Display* dpy_;
    Window window_;
    int width_;
    int height_;
#if ZORVIK_HAVE_XSHM
    XImage* image_ = nullptr;
    XShmSegmentInfo shm_{};
#endif
};

// Where to type: the window, the height of one row and the row the typing begins in, and what
// each line begins with (typed untimed before its timed letters).
struct Target {
    Window window = 0;
    int rowHeight = 0;
    int firstRow = 0;
    std::string linePrefix;
    // Where the terminal lies in the window, and its width (the window's when 0).
    int x = 0;
    int y = 0;
    int width = 0;
};

// Types `keys` letters into the window, each timed until the line's pixels change.
Result measure(Display* dpy, const Target& target) {
    const Window window = target.window;
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(dpy, window, &attrs)) return {};
    const int rowHeight = target.rowHeight > 0 ? target.rowHeight : attrs.height / rows;
    const int width = target.width > 0 ? target.width : attrs.width;
    StripReader reader(dpy, window, width, rowHeight);
    auto line = [&](int row) { return reader.read(target.x, target.y + row * rowHeight); };
    XRaiseWindow(dpy, window);
    XSetInputFocus(dpy, window, RevertToParent, CurrentTime);
    XSync(dpy, False);
    const KeyCode letters[] = {XKeysymToKeycode(dpy, XK_a), XKeysymToKeycode(dpy, XK_s), XKeysymToKeycode(dpy, XK_d)};
    const KeyCode enter = XKeysymToKeycode(dpy, XK_Return);
    auto press = [&](KeyCode code) {
        XTestFakeKeyEvent(dpy, code, True, CurrentTime);
        XTestFakeKeyEvent(dpy, code, False, CurrentTime);
        XFlush(dpy);
    };
    // Waits until the row's pixels differ from `before`; the seconds it took, or -1 after 5 s.
    auto waitChange = [&](int row, const std::vector<unsigned char>& before, std::chrono::steady_clock::time_point from) {
        while (std::chrono::steady_clock::now() - from < std::chrono::seconds(5)) {
            if (reader.differs(target.x, target.y + row * rowHeight, before))
                return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
        }
        return -1.0;
    };
    // The untimed beginning of a line, each key waited for.
    auto typePrefix = [&](int row) {
        for (const char c : target.linePrefix) {
            const KeyCode code = XKeysymToKeycode(dpy, c == ' ' ? XK_space : static_cast<KeySym>(c));
            std::this_thread::sleep_for(keyGap);
            const auto before = line(row);
            press(code);
            if (waitChange(row, before, std::chrono::steady_clock::now()) < 0) return false;
        }
        return true;
    };
    std::vector<double> times;
    int row = target.firstRow;
    if (!typePrefix(row)) return {};
    for (int i = 0; i < keys; ++i) {
        if (i > 0 && i % keysPerLine == 0) {
            // cat echoes the line once more below it, a shell says why it cannot go there: the
            // next line is two rows down.
            const auto echoed = line(row + 1);
            press(enter);
            waitChange(row + 1, echoed, std::chrono::steady_clock::now());
            row += 2;
            if (!target.linePrefix.empty()) {
                // The shell's prompt first.
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                if (!typePrefix(row)) return {};
            }
        }
        // Keys come at a typist's pace, slower than one frame interval, so that each press
        // measures the way from the key to the pixels and not a frame still due from the last one.
        std::this_thread::sleep_for(keyGap);
        const auto before = line(row);
        const auto from = std::chrono::steady_clock::now();
        press(letters[i % 3]);
        const double t = waitChange(row, before, from);
        if (t < 0) return {};
        times.push_back(t);
    }
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times[std::min(times.size() - 1, times.size() * 99 / 100)]};
}

// The "name=value" fields of the first line a program wrote into a file, waited for up to 30 s
// until `field` is among them.
std::map<std::string, unsigned long> fieldsFrom(const fs::path& file, const std::string& field) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream in(file);
        std::string text;
        std::getline(in, text);
        std::map<std::string, unsigned long> fields;
        std::istringstream words(text);
        for (std::string word; words >> word;) {
            if (const auto eq = word.find('='); eq != std::string::npos)
                fields[word.substr(0, eq)] = std::strtoul(word.c_str() + eq + 1, nullptr, 10);
        }
        if (fields.contains(field)) return fields;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return {};
}

// The id a program wrote into a file, waited for up to 10 s.
Window windowFrom(const fs::path& file) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream in(file);
        std::string text;
        std::getline(in, text);
        if (text.rfind("window=", 0) == 0) text = text.substr(7);
        if (const unsigned long id = std::strtoul(text.c_str(), nullptr, 10); id != 0) return static_cast<Window>(id);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return 0;
}


}  // namespace

int main(int argc, char** argv) {
    bool catOnly = false;
    for (int i = 1; i < argc; ++i) {
        catOnly = catOnly || std::string(argv[i]) == "cat";
        socketReads = socketReads || std::string(argv[i]) == "socket";
    }
    if (std::system("command -v xterm >/dev/null 2>&1") != 0 || std::system("command -v Xvfb >/dev/null 2>&1") != 0) {
        std::printf("TerminalLatencyBench: needs Xvfb and xterm (scripts/bootstrap bench)\n");
        return 0;
    }
    VirtualDisplay display;
    if (!display.start()) {
        std::printf("TerminalLatencyBench: no virtual display could be started\n");
        return 1;
    }
    Display* dpy = XOpenDisplay(display.name().c_str());
    if (!dpy) return 1;
    const fs::path folder = fs::temp_directory_path() / ("zorvik-terminal-latency-" + std::to_string(::getpid()));
    fs::create_directories(folder);

    const fs::path oursId = folder / "ours.id";
    const pid_t ours = spawnOnDisplay(display, "exec " + std::string(TERMINAL_HOST_PROGRAM) + " 200 40 cat", oursId);
    const Window oursWindow = windowFrom(oursId);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the shell's start
    const Result zorvik = oursWindow ? measure(dpy, Target{oursWindow, 0, 0, {}}) : Result{};
    stopSpawned(ours);

    const fs::path xtermId = folder / "xterm.id";
    const pid_t xt = spawnOnDisplay(display, "exec xterm -geometry 200x40 -e sh -c 'echo $WINDOWID > " + xtermId.string() + "; exec cat'",
                           folder / "xterm.out");
    const Window xtermWindow = windowFrom(xtermId);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const Result xterm = xtermWindow ? measure(dpy, Target{xtermWindow, 0, 0, {}}) : Result{};
    stopSpawned(xt);

    // A cd line typed into zsh: in the bare view without hooks, and in the window's drawer with
    // the hooks reporting the line, coupled with the panes and previewing what it names.
    Result bareZsh, hooksZsh, coupledZsh;
#ifdef TERMINAL_WINDOW_PROGRAM
    const bool haveZsh = !catOnly && fs::exists("/usr/bin/zsh");
#else
    const bool haveZsh = false;  // built without the application's services
#endif
    if (haveZsh) {
        const fs::path home = folder / "zsh-home";
        fs::create_directories(home);
        const std::string env = "HOME=" + home.string() + " ZDOTDIR=" + home.string() +
                                " SHELL=/usr/bin/zsh ZORVIK_RESOURCES=" + std::string(ZORVIK_SOURCE_RESOURCES) + " ";
        const fs::path bareId = folder / "bare.id";
        const pid_t bare = spawnOnDisplay(display, env + "exec " + std::string(TERMINAL_HOST_PROGRAM) + " 200 40 'exec zsh -f'",
                                 bareId);
        const Window bareWindow = windowFrom(bareId);
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        bareZsh = bareWindow ? measure(dpy, Target{bareWindow, 0, 0, "cd "}) : Result{};
        stopSpawned(bare);

#ifdef TERMINAL_WINDOW_PROGRAM
        const fs::path panes = folder / "panes";
        fs::create_directories(panes);
        const fs::path hooksId = folder / "hooks.id";
        const pid_t hooks = spawnOnDisplay(display, env + "exec " + std::string(TERMINAL_WINDOW_PROGRAM) + " hooks " +
                                               (folder / "hooks").string() + " " + panes.string(),
                                  hooksId);
        if (const auto view = fieldsFrom(hooksId, "window"); !view.empty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            hooksZsh = measure(dpy, Target{static_cast<Window>(view.at("window")), static_cast<int>(view.at("row")),
                                           static_cast<int>(view.at("cursor")), "cd "});
        }
        stopSpawned(hooks);

        const fs::path coupledId = folder / "coupled.id";
        const pid_t coupled = spawnOnDisplay(display, env + "exec " + std::string(TERMINAL_WINDOW_PROGRAM) + " latency " +
                                                 (folder / "window").string() + " " + panes.string(),
                                    coupledId);
        const auto fields = fieldsFrom(coupledId, "window");
        if (!fields.empty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            coupledZsh = measure(dpy, Target{static_cast<Window>(fields.at("window")), static_cast<int>(fields.at("row")),
                                             static_cast<int>(fields.at("cursor")), "cd ",
                                             static_cast<int>(fields.at("x")), static_cast<int>(fields.at("y")),
                                             static_cast<int>(fields.at("width"))});
        }
        stopSpawned(coupled);
#endif
    }

    XCloseDisplay(dpy);
    std::error_code ec;
    fs::remove_all(folder, ec);
    std::printf("Terminal key latency, %d keys into `cat` in 200 x 40 on Xvfb (key press to changed pixels, read %s)\n", keys,
                socketReads || !ZORVIK_HAVE_XSHM ? "through the socket" : "through shared memory");
    if (zorvik.median < 0 || xterm.median < 0) {
        std::printf("  failed (zorvik median %.2f ms, xterm median %.2f ms)\n", zorvik.median * 1e3, xterm.median * 1e3);
        return 1;
    }
    std::printf("  zorvik median %.2f ms, p99 %.2f ms; xterm median %.2f ms, p99 %.2f ms; median ratio %.2fx\n",
                zorvik.median * 1e3, zorvik.p99 * 1e3, xterm.median * 1e3, xterm.p99 * 1e3, zorvik.median / xterm.median);
    if (catOnly) return 0;
    if (!haveZsh) {
        std::printf("Coupled mode: needs /usr/bin/zsh and the window program\n");
        return 0;
    }
    std::printf("Terminal key latency, %d keys of a `cd` line into zsh: the bare view (zsh -f), the bare view with\n"
                "  the hook scripts reporting the line, and the window's drawer coupled with the panes, typing\n"
                "  previews on\n",
                keys);
    if (bareZsh.median < 0 || hooksZsh.median < 0 || coupledZsh.median < 0) {
        std::printf("  failed (bare median %.2f ms, with hooks %.2f ms, coupled median %.2f ms)\n", bareZsh.median * 1e3,
                    hooksZsh.median * 1e3, coupledZsh.median * 1e3);
        return 1;
    }
    std::printf("  bare median %.2f ms, p99 %.2f ms; with hooks median %.2f ms, p99 %.2f ms; coupled median %.2f ms, "
                "p99 %.2f ms\n",
                bareZsh.median * 1e3, bareZsh.p99 * 1e3, hooksZsh.median * 1e3, hooksZsh.p99 * 1e3,
                coupledZsh.median * 1e3, coupledZsh.p99 * 1e3);
    std::printf("  median ratio coupled / bare %.2fx (aim: at most 1.2x); coupled / bare with hooks %.2fx\n",
                coupledZsh.median / bareZsh.median, coupledZsh.median / hooksZsh.median);
    return 0;
}


#endif
