#pragma once
// The contents of one settings page, and the form around it that the window shows. Every control
// reads the settings when it is built and follows them afterwards; only the user's input writes
// them, so building a page writes nothing. Main thread only.

#include "AppShell/Settings/SettingsPage.h"
#include "FileKitCore/Concurrency/Observable.h"
#include "FileKitCore/Operations/ConflictKind.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QComboBox;
class QLocale;
class QString;

namespace zorvik::filekitcore {
class Verdict;
}  // namespace zorvik::filekitcore

namespace zorvik::appshell {

class AppearancePageModel;
class SettingsWindowModel;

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

private:
    void buildGeneralPage();
    void buildFilesPage();
    QComboBox* preset(filekitcore::ConflictKind kind);
    // Shows the settings' current values in every control, without writing anything.
    void sync();

    SettingsPage page_;
    std::shared_ptr<SettingsWindowModel> model_;
    std::unique_ptr<AppearancePageModel> appearance_;
    std::vector<std::function<void()>> syncs_;
    filekitcore::Subscription settingsWatch_;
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
