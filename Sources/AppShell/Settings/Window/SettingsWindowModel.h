#pragma once
// What every page of the settings window works on: the settings, the key map storage with the
// state of its file, the updater's state, the installed monospaced font families and the ways
// back into the application. Observers hear only of values that really changed. Main thread
// only; the font families alone are listed on a worker thread and handed back on the main queue.

#include "FileKitCore/Concurrency/Observable.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zorvik::filekitcore {
class MainQueue;
class WorkerPool;
}  // namespace zorvik::filekitcore

namespace zorvik::paneui {
class WindowSettingsHost;
}  // namespace zorvik::paneui

namespace zorvik::appshell {

class AppSettings;
class KeymapStorage;
class UpdateSettingsModel;

class SettingsWindowModel : public std::enable_shared_from_this<SettingsWindowModel> {
public:
    enum class Property : std::uint8_t { keymapHasOverride, keymapErrorText, keymapShadowedText, monospaceFamilies,
                                         fontListTask, keymapResetNotice };
    // Called from any thread.
    using FontFamilyLister = std::function<std::vector<std::string>()>;

    struct Parts {
        AppSettings* settings = nullptr;  // required; outlives the model
        KeymapStorage* keymap = nullptr;  // required; outlives the model
        std::shared_ptr<UpdateSettingsModel> updates;  // required
        std::function<void()> openKeymapEditor;
        // The main window's controller now, or null while there is none.
        std::function<paneui::WindowSettingsHost*()> host;
        std::function<void(const std::filesystem::path&)> openFile;
        std::function<void()> keymapDidChange;
        std::function<void()> forgetVisits;
        // Asks before a reset; runs the action only when the user confirms.
        std::function<void(std::function<void()> action)> confirmKeymapReset;
        // The installed monospaced families by default.
        FontFamilyLister fontFamilyLister;
        // Where results come back to; must outlive every task the model starts.
        std::shared_ptr<filekitcore::MainQueue> main;
        filekitcore::WorkerPool* workers = nullptr;  // the general pool when null
    };

    // Starts following the storage's revision.
    static std::shared_ptr<SettingsWindowModel> make(Parts parts);
    ~SettingsWindowModel();
    SettingsWindowModel(const SettingsWindowModel&) = delete;
    SettingsWindowModel& operator=(const SettingsWindowModel&) = delete;

    AppSettings& settings() const { return *parts_.settings; }
    KeymapStorage& keymap() const { return *parts_.keymap; }
    UpdateSettingsModel& updates() const { return *parts_.updates; }
    bool keymapHasOverride() const { return keymapHasOverride_; }
    const std::optional<std::string>& keymapErrorText() const { return keymapErrorText_; }
    const std::optional<std::string>& keymapShadowedText() const { return keymapShadowedText_; }
    const std::vector<std::string>& monospaceFamilies() const { return monospaceFamilies_; }
    // Set once the font families are being listed; it stays set for the model's life.
    bool fontListTaskStarted() const { return fontListTaskStarted_; }
    const std::optional<std::string>& keymapResetNotice() const { return keymapResetNotice_; }

    // Replaces the source of the font families; takes effect for a listing not yet started.
    void setFontFamilyLister(FontFamilyLister lister) { parts_.fontFamilyLister = std::move(lister); }
    // The one observable value a page writes: the keyboard page's reason why the file cannot be made.
    void setKeymapErrorText(std::optional<std::string> text);

    paneui::WindowSettingsHost* host() const { return parts_.host ? parts_.host() : nullptr; }
    void openKeymapEditor() const;
    void openFile(const std::filesystem::path& path) const;
    void keymapDidChange() const;
    void forgetVisits() const;

    // Each time a page comes on screen: clears the reset notice, re-reads the key map status and
    // the updater, and lists the font families the first time.
    void refreshOnShow();
    void refreshKeymapStatus();
    // Asks first; the reset runs only after the user confirmed.
    void resetKeymap();
    void performKeymapReset();

    filekitcore::Observable<Property>& changes() { return changes_; }

private:
    explicit SettingsWindowModel(Parts parts);
    void observeKeymapRevision();
    void startFontListing();
    template <class T>
    void assign(T& field, T value, Property property);

    Parts parts_;
    bool keymapHasOverride_ = false;
    std::optional<std::string> keymapErrorText_;
    std::optional<std::string> keymapShadowedText_;
    std::vector<std::string> monospaceFamilies_;
    bool fontListTaskStarted_ = false;
    std::optional<std::string> keymapResetNotice_;
    filekitcore::Subscription revisionWatch_;
    filekitcore::Observable<Property> changes_;
};

}  // namespace zorvik::appshell
