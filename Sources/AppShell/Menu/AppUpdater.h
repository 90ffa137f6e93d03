#pragma once
// How the rest of the application sees the ability to update itself: the menu's update item, the
// settings' updates page and the quit logic read only this interface. This system updates through
// the distribution's packages, so the application runs with the `NullUpdater`. Main thread only.

#include <chrono>
#include <functional>
#include <optional>

class QObject;

namespace zorvik::appshell {

class AppUpdater {
public:
    virtual ~AppUpdater() = default;

    // An updater exists; without one no update item is added.
    virtual bool isAvailable() const = 0;
    // The object and slot signature (as SLOT() writes it) that the update item triggers.
    virtual QObject* menuTarget() const = 0;
    virtual const char* menuAction() const = 0;
    virtual bool automaticallyChecksForUpdates() const = 0;
    virtual void setAutomaticallyChecksForUpdates(bool on) = 0;
    virtual bool automaticallyDownloadsUpdates() const = 0;
    virtual void setAutomaticallyDownloadsUpdates(bool on) = 0;
    virtual bool allowsAutomaticUpdates() const = 0;
    virtual bool canCheckForUpdates() const = 0;
    virtual std::optional<std::chrono::system_clock::time_point> lastUpdateCheckDate() const = 0;
    virtual void checkForUpdates() = 0;
    // Called after any of the values above may have changed; the consumer re-reads them all.
    virtual const std::function<void()>& onChange() const = 0;
    virtual void setOnChange(std::function<void()> handler) = 0;
    // Runs just before the updater relaunches the application; an updater that cannot ignores it.
    virtual void setRelaunchHandler(std::function<void()>) {}
};

// Stands in where no updater exists: nothing is available, every flag reads false and writes are
// ignored; `onChange` is only stored.
class NullUpdater final : public AppUpdater {
public:
    bool isAvailable() const override { return false; }
    QObject* menuTarget() const override { return nullptr; }
    const char* menuAction() const override { return nullptr; }
    bool automaticallyChecksForUpdates() const override { return false; }
    void setAutomaticallyChecksForUpdates(bool) override {}
    bool automaticallyDownloadsUpdates() const override { return false; }
    void setAutomaticallyDownloadsUpdates(bool) override {}
    bool allowsAutomaticUpdates() const override { return false; }
    bool canCheckForUpdates() const override { return false; }
    std::optional<std::chrono::system_clock::time_point> lastUpdateCheckDate() const override { return std::nullopt; }
    void checkForUpdates() override {}
    const std::function<void()>& onChange() const override { return onChange_; }
    void setOnChange(std::function<void()> handler) override { onChange_ = std::move(handler); }

private:
    std::function<void()> onChange_;
};

}  // namespace zorvik::appshell
