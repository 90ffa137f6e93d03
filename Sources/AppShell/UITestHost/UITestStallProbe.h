#pragma once
// The UI-test host's observer of the preview colouring: it feeds a UITestStallMeter with the
// preview's events and with the passes of the main thread's event loop (from its wake-up to its
// next wait), each read from a monotonic nanosecond clock, and publishes the meter's line whenever
// it changes: to a callback (the quick view text's accessible description) and, for a driver
// outside the process, written whole into a file through a renamed temp file. Main thread only.

#include "AppShell/UITestHost/UITestStallMeter.h"
#include "PaneUI/PaneView/PaneViewController.h"

#include <QMetaObject>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace zorvik::appshell {

struct UITestHome;

class UITestStallProbe final : public paneui::PreviewHighlightProbe {
public:
    using Clock = std::function<std::uint64_t()>;
    using Publish = std::function<void(const std::string& field)>;

    // Publishes the fresh meter's line at once.
    UITestStallProbe(std::filesystem::path file, Publish publish, Clock clock = monotonicNanos);
    ~UITestStallProbe() override;
    UITestStallProbe(const UITestStallProbe&) = delete;
    UITestStallProbe& operator=(const UITestStallProbe&) = delete;

    // "stall-meter.txt" in the test home.
    static std::filesystem::path fileIn(const UITestHome& home);
    static std::uint64_t monotonicNanos();

    void highlightRunningChanged(bool running) override;
    void blockApplied() override;
    void textWillShow() override;
    void textDidShow() override;
    std::optional<std::string> extraAccessibilityText() const override { return std::nullopt; }

    // One pass of the repeating work: the first begin counts until its end.
    void passBegan();
    void passEnded();
    // Follows the passes of this thread's event loop until the probe ends.
    void watchEventLoop();

    const UITestStallMeter& meter() const { return meter_; }
    const std::string& published() const { return published_; }

private:
    void publishIfChanged();
    void writeFile(const std::string& field) const;

    std::filesystem::path file_;
    Publish publish_;
    Clock clock_;
    UITestStallMeter meter_;
    std::optional<std::uint64_t> passStart_;
    std::string published_;
    QMetaObject::Connection awake_;
    QMetaObject::Connection aboutToBlock_;
};

}  // namespace zorvik::appshell
