#pragma once
// The updater of the UI-test host mode: available, never checks anything, reports a fixed date of
// its last check (2026-10-12 12:00 UTC) and keeps its two flags in memory. The stored choice of
// automatic downloads shows, and can be changed, only while automatic checks are on. Main thread.

#include "AppShell/Menu/AppUpdater.h"

namespace zorvik::appshell {

class UITestUpdater final : public AppUpdater {
public:
    static constexpr std::chrono::seconds lastCheck{1791806400};

    bool isAvailable() const override { return true; }
    QObject* menuTarget() const override { return nullptr; }
    const char* menuAction() const override { return nullptr; }
    bool automaticallyChecksForUpdates() const override { return checks_; }
    void setAutomaticallyChecksForUpdates(bool on) override;
    bool automaticallyDownloadsUpdates() const override { return checks_ && downloads_; }
    void setAutomaticallyDownloadsUpdates(bool on) override;
    bool allowsAutomaticUpdates() const override { return checks_; }
    bool canCheckForUpdates() const override { return true; }
    std::optional<std::chrono::system_clock::time_point> lastUpdateCheckDate() const override {
        return std::chrono::system_clock::time_point(lastCheck);
    }
    void checkForUpdates() override {}
    const std::function<void()>& onChange() const override { return onChange_; }
    void setOnChange(std::function<void()> handler) override { onChange_ = std::move(handler); }

private:
    void changed() const {
        if (onChange_) onChange_();
    }

    bool downloads_ = false;
    bool checks_ = true;
    std::function<void()> onChange_;
};

}  // namespace zorvik::appshell
