#include "AppShell/Windows/WindowFrameAutosave.h"

#include "Platform/UserDefaults.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <fmt/format.h>

#include <charconv>
#include <vector>

namespace zorvik::appshell::WindowFrameAutosave {

namespace {

// Saves a short while after the last move or resize, so that dragging writes the file once.
constexpr int settleMilliseconds = 400;

class FrameSaver final : public QObject {
public:
    FrameSaver(QWidget& window, platform::UserDefaults& defaults, std::string key)
        : QObject(&window), window_(window), defaults_(defaults), key_(std::move(key)) {
        timer_.setSingleShot(true);
        timer_.setInterval(settleMilliseconds);
        QObject::connect(&timer_, &QTimer::timeout, this, [this] { save(); });
        window.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &window_) {
            switch (event->type()) {
            case QEvent::Move:
            case QEvent::Resize:
                if (window_.isVisible()) timer_.start();
                break;
            case QEvent::Close:
            case QEvent::Hide:
                if (timer_.isActive()) {
                    timer_.stop();
                    save();
                }
                break;
            default: break;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void save() {
        if (window_.isMinimized() || window_.isMaximized() || window_.isFullScreen()) return;
        const auto text = encode(window_.geometry());
        if (defaults_.string(key_) == text) return;
        (void)defaults_.set(key_, text);
    }

    QWidget& window_;
    platform::UserDefaults& defaults_;
    std::string key_;
    QTimer timer_;
};

}  // namespace

std::string key(std::string_view name) { return fmt::format("windowFrame.{}", name); }

std::optional<QRect> decode(std::string_view text) {
    std::vector<int> numbers;
    const char* at = text.data();
    const char* end = text.data() + text.size();
    while (at < end) {
        int value = 0;
        auto [next, ec] = std::from_chars(at, end, value);
        if (ec != std::errc{}) return std::nullopt;
        numbers.push_back(value);
        at = next;
        if (at < end) {
            if (*at != ' ') return std::nullopt;
            ++at;
        }
    }
    if (numbers.size() != 4 || numbers[2] < 1 || numbers[3] < 1) return std::nullopt;
    return QRect(numbers[0], numbers[1], numbers[2], numbers[3]);
}

std::string encode(const QRect& frame) {
    return fmt::format("{} {} {} {}", frame.x(), frame.y(), frame.width(), frame.height());
}

bool restore(QWidget& window, platform::UserDefaults& defaults, std::string_view name) {
    const auto text = defaults.string(key(name));
    if (!text) return false;
    const auto frame = decode(*text);
    if (!frame) return false;
    bool onScreen = false;
    for (const auto* screen : QGuiApplication::screens()) onScreen = onScreen || screen->availableGeometry().intersects(*frame);
    if (!onScreen) return false;
    const QSize size = frame->size().expandedTo(window.minimumSize());
    window.setGeometry(QRect(frame->topLeft(), size));
    return true;
}

void install(QWidget& window, platform::UserDefaults& defaults, std::string_view name) {
    new FrameSaver(window, defaults, key(name));
}

}  // namespace zorvik::appshell::WindowFrameAutosave
