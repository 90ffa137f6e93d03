#include "UITest/Support/UITestDriver.h"
#include "Support/BuildPaths.h"

#include "Support/PrivateMountNamespace.h"

#include <QImage>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

extern char** environ;

namespace zorvik::uitest {

namespace fs = std::filesystem;

bool waitUntil(const std::function<bool()>& condition, Deadline deadline) {
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

bool isEmptyFolder(const fs::path& folder) {
    std::error_code error;
    return fs::is_directory(folder, error) && fs::directory_iterator(folder, error) == fs::directory_iterator();
}

std::string contentOf(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

namespace {

std::string randomHex(std::size_t digits) {
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < digits; ++i) text.push_back(hex[generator() % 16]);
    return text;
}

// /mnt covered once with a tmpfs of this process's own mount namespace: nothing made there reaches
// the machine's /mnt.
bool mntCovered() {
    static const bool covered = testsupport::testProgramMountsArePrivate &&
                                ::mount("zorvik-uitest", "/mnt", "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") == 0;
    return covered;
}

std::optional<int> statusOf(int raw) {
    if (WIFEXITED(raw)) return WEXITSTATUS(raw);
    if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
    return std::nullopt;
}

void endChild(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    int raw = 0;
    while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
    }
}


}  // namespace

std::optional<TestVolume> TestVolume::make() {
    if (!mntCovered()) return std::nullopt;
    TestVolume volume;
    volume.id = randomHex(8);
    volume.token = volume.id + "-" + randomHex(4) + "-4" + randomHex(3) + "-8" + randomHex(3) + "-" + randomHex(12);
    volume.root = fs::path("/mnt") / ("ZORV-UI-" + volume.id);
    fs::create_directories(volume.root);
    if (::mount("zorvik-uitest", volume.root.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "mode=0755") != 0) return std::nullopt;
    volume.mounted_ = true;
    std::ofstream(volume.root / ".zorv-ui-marker") << volume.token << "\n";
    volume.home = volume.root / "home";
    fs::create_directories(volume.start());
    return volume;
}

std::optional<TestVolume> TestVolume::unmounted() {
    if (!mntCovered()) return std::nullopt;
    TestVolume volume;
    volume.id = randomHex(8);
    volume.token = volume.id + "-" + randomHex(4) + "-4" + randomHex(3) + "-8" + randomHex(3) + "-" + randomHex(12);
    volume.root = fs::path("/mnt") / ("ZORV-UI-" + volume.id);
    volume.home = volume.root / "home";
    fs::create_directories(volume.start());
    std::ofstream(volume.root / ".zorv-ui-marker") << volume.token << "\n";
    return volume;
}

TestVolume::TestVolume(TestVolume&& other) noexcept
    : id(std::move(other.id)), token(std::move(other.token)), root(std::move(other.root)), home(std::move(other.home)),
      mounted_(std::exchange(other.mounted_, false)) {
    other.root.clear();
}

TestVolume::~TestVolume() {
    if (root.empty()) return;
    if (mounted_) ::umount2(root.c_str(), MNT_DETACH);
    std::error_code ignored;
    fs::remove_all(root, ignored);
}

// --- The display ---------------------------------------------------------------------------------

struct VirtualDisplay::X {
    Display* display = nullptr;
    ~X() {
        if (display) XCloseDisplay(display);
    }
};

std::unique_ptr<VirtualDisplay> VirtualDisplay::start(int width, int height) {
    int pipe[2];
    if (::pipe2(pipe, O_CLOEXEC) != 0) return nullptr;
    const std::string fd = std::to_string(pipe[1]);
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    std::vector<std::string> args{"/usr/bin/Xvfb", "-displayfd", fd, "-nolisten", "tcp", "-screen", "0", screen, "-noreset"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    // The display number is written to this descriptor: it must survive the exec.
    ::posix_spawn_file_actions_adddup2(&actions, pipe[1], pipe[1]);
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::unique_ptr<VirtualDisplay> made(new VirtualDisplay());
    const int spawned = ::posix_spawn(&made->pid_, argv[0], &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    if (spawned != 0) {
        ::close(pipe[0]);
        made->pid_ = -1;
        return nullptr;
    }
    std::string number;
    const auto deadline = within(std::chrono::seconds(20));
    while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd wait{pipe[0], POLLIN, 0};
        if (::poll(&wait, 1, 200) <= 0) continue;
        char buffer[32];
        const auto n = ::read(pipe[0], buffer, sizeof buffer);
        if (n <= 0) break;
        number.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipe[0]);
    if (number.find('\n') == std::string::npos) return nullptr;
    made->number_ = std::stoi(number);
    made->x_ = std::make_unique<X>();
    // A window may go between being listed and being asked about: such errors are not fatal here.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    made->x_->display = XOpenDisplay(made->name().c_str());
    if (!made->x_->display) return nullptr;
    return made;
}

VirtualDisplay::~VirtualDisplay() {
    x_.reset();
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int raw = 0;
        while (::waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
        }
    }
}

namespace {

std::string titleOf(Display* display, ::Window window) {
    const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(display, window, netName, 0, 4096, False, utf8, &type, &format, &count, &after, &data) ==
            Success &&
        data) {
        title.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
    }
    if (title.empty()) {
        char* name = nullptr;
        if (XFetchName(display, window, &name) && name) {
            title = name;
            XFree(name);
        }
    }
    return title;
}

}  // namespace

std::vector<Window> VirtualDisplay::windows() {
    Display* display = x_->display;
    XSync(display, False);
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    std::vector<Window> found;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return found;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable) continue;
        found.push_back({children[i], titleOf(display, children[i]), attributes.width, attributes.height});
    }
    if (children) XFree(children);
    return found;
}

std::optional<Window> VirtualDisplay::waitForWindow(const std::string& part, Deadline deadline) {
    std::optional<Window> window;
    waitUntil(
        [&] {
            for (auto& candidate : windows()) {
                if (candidate.title.find(part) != std::string::npos) {
                    window = candidate;
                    return true;
                }
            }
            return false;
        },
        deadline);
    return window;
}

void VirtualDisplay::focus(const Window& window) {
    XRaiseWindow(x_->display, window.id);
    XSetInputFocus(x_->display, window.id, RevertToParent, CurrentTime);
    XSync(x_->display, False);
}

namespace {

// The keycode and whether shift is needed for a keysym, none when the key map lacks it.
std::optional<std::pair<KeyCode, bool>> keyFor(Display* display, KeySym symbol) {
    int low = 0, high = 0;
    XDisplayKeycodes(display, &low, &high);
    int perCode = 0;
    KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(low), high - low + 1, &perCode);
    std::optional<std::pair<KeyCode, bool>> found;
    for (int code = low; code <= high && !found; ++code) {
        for (int level = 0; level < std::min(perCode, 2); ++level) {
            if (map[(code - low) * perCode + level] == symbol) {
                found = std::pair{static_cast<KeyCode>(code), level == 1};
                break;
            }
        }
    }
    XFree(map);
    return found;
}

// A keycode without any symbol, for characters the key map lacks.
std::optional<KeyCode> spareKeycode(Display* display) {
    int low = 0, high = 0;
    XDisplayKeycodes(display, &low, &high);
    int perCode = 0;
    KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(low), high - low + 1, &perCode);
    std::optional<KeyCode> spare;
    for (int code = high; code >= low && !spare; --code) {
        bool empty = true;
        for (int level = 0; level < perCode; ++level) empty = empty && map[(code - low) * perCode + level] == NoSymbol;
        if (empty) spare = static_cast<KeyCode>(code);
    }
    XFree(map);
    return spare;
}

void tap(Display* display, KeyCode code, const std::vector<KeyCode>& modifiers) {
    for (const auto modifier : modifiers) XTestFakeKeyEvent(display, modifier, True, CurrentTime);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) XTestFakeKeyEvent(display, *it, False, CurrentTime);
    XSync(display, False);
}

// A character the key map lacks is put on a spare keycode and stays there: the program reads the
// changed key map from the server when it is told of the change, which may be after the key
// event, so taking the mapping back at once would lose the character.
void typeSymbol(Display* display, KeySym symbol) {
    const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
    if (const auto key = keyFor(display, symbol)) {
        tap(display, key->first, key->second ? std::vector<KeyCode>{shift} : std::vector<KeyCode>{});
        return;
    }
    const auto spare = spareKeycode(display);
    if (!spare) return;
    KeySym symbols[2] = {symbol, symbol};
    XChangeKeyboardMapping(display, *spare, 2, symbols, 1);
    XSync(display, False);
    tap(display, *spare, {});
}

}  // namespace

void VirtualDisplay::press(const std::string& chord) {
    Display* display = x_->display;
    std::vector<std::string> parts;
    std::stringstream in(chord);
    for (std::string part; std::getline(in, part, '+');) parts.push_back(part);
    std::vector<KeyCode> modifiers;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        KeySym symbol = NoSymbol;
        if (parts[i] == "ctrl" || parts[i] == "cmd") symbol = XK_Control_L;
        else if (parts[i] == "shift") symbol = XK_Shift_L;
        else if (parts[i] == "alt" || parts[i] == "opt") symbol = XK_Alt_L;
        else if (parts[i] == "super") symbol = XK_Super_L;
        if (symbol != NoSymbol) modifiers.push_back(XKeysymToKeycode(display, symbol));
    }
    const KeySym symbol = XStringToKeysym(parts.empty() ? "" : parts.back().c_str());
    if (symbol == NoSymbol) return;
    const auto key = keyFor(display, symbol);
    if (!key) return;
    tap(display, key->first, modifiers);
}

void VirtualDisplay::type(const std::string& text) {
    const auto wide = QString::fromStdString(text).toUcs4();
    for (const char32_t c : wide) {
        const KeySym symbol = c < 0x100 ? static_cast<KeySym>(c) : static_cast<KeySym>(0x01000000 | c);
        typeSymbol(x_->display, symbol);
    }
}

namespace {

QImage grab(Display* display, unsigned long window) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes)) return {};
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (!image) return {};
    QImage picture(attributes.width, attributes.height, QImage::Format_RGB32);
    for (int y = 0; y < attributes.height; ++y) {
        for (int x = 0; x < attributes.width; ++x) picture.setPixel(x, y, static_cast<QRgb>(XGetPixel(image, x, y)));
    }
    XDestroyImage(image);
    return picture;
}

// Drawn: more than one colour (a window just mapped is still one blank colour).
bool isDrawn(const QImage& picture) {
    if (picture.isNull()) return false;
    const QRgb first = picture.pixel(0, 0);
    for (int y = 0; y < picture.height(); y += 7) {
        for (int x = 0; x < picture.width(); x += 7) {
            if (picture.pixel(x, y) != first) return true;
        }
    }
    return false;
}

}  // namespace

std::vector<std::uint32_t> VirtualDisplay::picture(const Window& window) {
    const QImage image = grab(x_->display, window.id).convertToFormat(QImage::Format_RGB32);
    std::vector<std::uint32_t> pixels;
    pixels.reserve(static_cast<std::size_t>(image.width()) * static_cast<std::size_t>(image.height()));
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) pixels.push_back(image.pixel(x, y));
    }
    return pixels;
}

bool VirtualDisplay::waitForChange(const Window& window, const std::vector<std::uint32_t>& before, std::size_t pixels,
                                   Deadline deadline) {
    const auto differing = [](const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
        if (a.size() != b.size()) return std::max(a.size(), b.size());
        std::size_t count = 0;
        for (std::size_t i = 0; i < a.size(); ++i) count += a[i] != b[i] ? 1 : 0;
        return count;
    };
    std::vector<std::uint32_t> last;
    bool changed = false;
    return waitUntil(
        [&] {
            auto next = picture(window);
            changed = changed || differing(next, before) > pixels;
            const bool still = changed && differing(next, last) <= pixels;
            last = std::move(next);
            return still;
        },
        deadline);
}

fs::path VirtualDisplay::screenshot(const Window& window, const std::string& name) {
    const fs::path folder = ZORVIK_SCREENSHOT_DIR;
    fs::create_directories(folder);
    const auto file = folder / (name + ".png");
    QImage picture;
    // A window is pictured once it has been drawn, and after its content stopped changing. Without
    // a window manager nothing keeps it above windows shown after it: it is raised each time.
    waitUntil(
        [&] {
            XRaiseWindow(x_->display, window.id);
            XSync(x_->display, False);
            QImage next = grab(x_->display, window.id);
            const bool settled = isDrawn(next) && next == picture;
            picture = std::move(next);
            return settled;
        },
        within(std::chrono::seconds(20)));
    if (!picture.isNull()) picture.save(QString::fromStdString(file.string()), "PNG");
    return file;
}

// --- The application -----------------------------------------------------------------------------

std::string RunningApp::program() { return std::string(ZORVIK_STAGE_BIN) + "/zorvik"; }

RunningApp::RunningApp(const TestVolume& volume, const VirtualDisplay& display, std::vector<std::string> extra,
                       std::vector<std::string> variables)
    : display_(display.name()), runtime_(volume.home / ".run"), variables_(std::move(variables)) {
    char pattern[] = "/tmp/zorvik-uitest-XXXXXX";
    if (!::mkdtemp(pattern)) return;
    scratch_ = pattern;
    sentinel_ = scratch_ / "sentinel";
    fs::create_directories(sentinel_);
    std::vector<std::string> args{program(), "-ZorvikTestHome", volume.home.string(), "-ZorvikTestToken", volume.token};
    for (auto& e : extra) args.push_back(std::move(e));
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    auto env = environment();
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    ::posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, (scratch_ / "stderr.txt").c_str(),
                                       O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
    ::posix_spawn_file_actions_destroy(&actions);
}

RunningApp::~RunningApp() {
    if (!status_) endChild(pid_);
    std::error_code ignored;
    if (!scratch_.empty()) fs::remove_all(scratch_, ignored);
}

std::vector<std::string> RunningApp::environment() const {
    const auto s = sentinel_.string();
    std::vector<std::string> sanitizers;
    // A sanitizer build's program runs under the same options; its leaks at the end are the in-process
    // tests' business, not these, which look at what it does.
    if (const char* asan = std::getenv("ASAN_OPTIONS")) sanitizers.push_back(std::string("ASAN_OPTIONS=") + asan + ":detect_leaks=0");
    if (const char* ubsan = std::getenv("UBSAN_OPTIONS")) sanitizers.push_back(std::string("UBSAN_OPTIONS=") + ubsan);
    std::vector<std::string> variables{"PATH=/usr/bin:/bin",
            "LANG=de_DE.UTF-8",
            "DISPLAY=" + display_,
            "QT_QPA_PLATFORM=xcb",
            "GIO_USE_VFS=local",
            "HOME=" + s,
            "XDG_DATA_HOME=" + s + "/data",
            "XDG_CONFIG_HOME=" + s + "/config",
            "XDG_CACHE_HOME=" + s + "/cache",
            "XDG_STATE_HOME=" + s + "/state",
            "XDG_RUNTIME_DIR=" + s + "/run",
            // No session bus: without an address the D-Bus library forks to start one, and in a
            // sanitizer build a fork while another thread holds the allocator's lock leaves a child
            // that never gets past its first allocation, and the program waits for it for good.
            "DBUS_SESSION_BUS_ADDRESS=unix:path=" + s + "/no-session-bus"};
    variables.insert(variables.end(), sanitizers.begin(), sanitizers.end());
    variables.insert(variables.end(), variables_.begin(), variables_.end());
    return variables;
}

std::optional<int> RunningApp::waitForExit(Deadline deadline) {
    if (status_ || pid_ <= 0) return status_;
    waitUntil(
        [&] {
            int raw = 0;
            const pid_t done = ::waitpid(pid_, &raw, WNOHANG);
            if (done == pid_) status_ = statusOf(raw).value_or(-1);
            return status_.has_value();
        },
        deadline);
    return status_;
}

std::optional<int> RunningApp::signal(int number, Deadline deadline) {
    if (status_ || pid_ <= 0) return status_;
    ::kill(pid_, number);
    return waitForExit(deadline);
}

std::string RunningApp::standardError() const { return contentOf(scratch_ / "stderr.txt"); }

int RunningApp::run(const std::vector<std::string>& arguments, std::chrono::milliseconds limit) {
    auto args = arguments;
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    auto env = environment();
    for (auto& e : env) {
        if (e.starts_with("XDG_RUNTIME_DIR=")) e = "XDG_RUNTIME_DIR=" + runtime_.string();
    }
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    std::optional<int> status;
    waitUntil(
        [&] {
            int raw = 0;
            if (::waitpid(pid, &raw, WNOHANG) == pid) status = statusOf(raw).value_or(-1);
            return status.has_value();
        },
        within(limit));
    if (!status) {
        endChild(pid);
        return -1;
    }
    return *status;
}

}  // namespace zorvik::uitest
