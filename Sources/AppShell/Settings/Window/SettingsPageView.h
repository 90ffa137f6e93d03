#pragma once
// The contents of one settings page, and the form around it that the window shows. Every control
// reads the settings when it is built and follows them afterwards; only the user's input writes
// them, so building a page writes nothing. Main thread only.

#include "AppShell/Settings/SettingsPage.h"
#include "FileKitCore/Concurrency/Observable.h"
#include "FileKitCore/Operations/ConflictKind.h"
#include "PaneUI/Themes/ThemeSelection.h"

#include <QWidget>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QComboBox;
class QLocale;
class QString;
class QTimeZone;

namespace zorvik::filekitcore {
class Verdict;
}  // namespace zorvik::filekitcore

namespace zorvik::appshell {

class AppearancePageModel;
class SettingsWindowModel;
class ThemeTileAXRow;

class SettingsPageView : public QWidget {
    Q_OBJECT
public:
    SettingsPageView(SettingsPage page, std::shared_ptr<SettingsWindowModel> model, QWidget* parent = nullptr);
    ~SettingsPageView() override;

    SettingsPage page() const { return page_; }

    // "0,3 s": one fraction digit in the user's locale, then " s".
    static QString secondsText(double seconds);
    static QString secondsText(double seconds, const QLocale& locale);
    // The verdicts the preset picker of a kind offers after "Fragen", in the conflict sheet's order.
    static std::vector<filekitcore::Verdict> presetChoices(filekitcore::ConflictKind kind);

    // Appearance page.
    enum class MoveDirection : std::uint8_t { left, right, up, down };
    struct FocusRequest {
        std::optional<paneui::ThemeID> theme;
        std::int64_t serial = 0;
        bool operator==(const FocusRequest&) const = default;
    };
    static QString themeName(paneui::ThemeID theme);
    // The theme chosen now: the stored one as the registry resolves it.
    paneui::ThemeID themeSelection() const;
    // Stores a theme the user picked and announces a change of the chosen theme.
    void setThemeSelection(paneui::ThemeID theme);
    // An arrow key on the tile row: moves the choice (no wrap-around) and sends the focus again.
    void moveTheme(MoveDirection direction);
    void announceChoice(paneui::ThemeID theme);
    const FocusRequest& axFocusRequest() const { return axFocusRequest_; }
    ThemeTileAXRow* themeTileAXRow() const { return axRow_; }
    QWidget* themeTileRow() const { return tileRow_; }

    // Terminal page: the families the font picker offers after "Automatisch".
    static std::vector<std::string> familyOptions(const std::string& current, const std::vector<std::string>& listed);
    // "13 pt": no fraction digits in the locale, then " pt".
    static QString pointsText(double points, const QLocale& locale);
    // Updates page: the line with the time of the last check.
    static QString lastCheckText(const std::optional<std::chrono::system_clock::time_point>& last,
                                 const QLocale& locale, const QTimeZone& zone);
    // Keyboard page: what "Datei öffnen…" does.
    void openKeymapFile();

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildGeneralPage();
    void buildFilesPage();
    void buildAppearancePage();
    void buildTerminalPage();
    void buildPreviewPage();
    void buildUpdatesPage();
    void buildKeyboardPage();
    void focusRowGained();
    void requestAXFocus();
    void updateAXRow();
    QComboBox* preset(filekitcore::ConflictKind kind);
    // Shows the settings' current values in every control, without writing anything.
    void sync();

    SettingsPage page_;
    std::shared_ptr<SettingsWindowModel> model_;
    std::unique_ptr<AppearancePageModel> appearance_;
    std::vector<std::function<void()>> syncs_;
    filekitcore::Subscription settingsWatch_;
    filekitcore::Subscription modelWatch_;
    filekitcore::Subscription updatesWatch_;
    filekitcore::Subscription revisionWatch_;
    FocusRequest axFocusRequest_;
    QWidget* tileRow_ = nullptr;
    ThemeTileAXRow* axRow_ = nullptr;
};

// The form around a page, named by the page's pane identifier. Each time it comes on screen it
// refreshes the model.
class SettingsPageForm : public QWidget {
    Q_OBJECT
public:
    SettingsPageForm(SettingsPage page, std::shared_ptr<SettingsWindowModel> model, QWidget* parent = nullptr);

    SettingsPage page() const { return page_; }
    SettingsPageView* view() const { return view_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    SettingsPage page_;
    std::shared_ptr<SettingsWindowModel> model_;
    SettingsPageView* view_ = nullptr;
};

}  // namespace zorvik::appshell
