#pragma once
// The content of the settings window: a fixed sidebar of pages on the left, each row a coloured
// tile with the page's symbol and its title, and the page host on the right, which shows one page
// form at a time. The divider between them cannot be dragged. Main thread only.

#include "AppShell/Settings/SettingsPage.h"

#include <QListView>
#include <QSplitter>
#include <QWidget>

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace zorvik::appshell {

class SettingsPageForm;
class SettingsWindowModel;

class SettingsSidebarController : public QWidget {
    Q_OBJECT
public:
    // The item role that carries a row's accessibility identifier ("zorv.settings.page.<name>").
    static constexpr int identifierRole = Qt::UserRole + 1;
    static constexpr int rowHeight = 28;
    static constexpr int fixedWidth = 180;

    SettingsSidebarController(std::vector<SettingsPage> pages, std::function<void(SettingsPage)> onSelect,
                              QWidget* parent = nullptr);
    ~SettingsSidebarController() override;

    QListView* tableView() const { return table_; }
    const std::vector<SettingsPage>& pages() const { return pages_; }
    // Selects the page's row and scrolls to it without telling `onSelect`; a page not listed
    // leaves the selection as it is.
    void selectRow(SettingsPage page);

    // The symbol drawn on a page's tile.
    static std::string_view tileSymbol(SettingsPage page);

private:
    void selectionChanged();

    std::vector<SettingsPage> pages_;
    std::function<void(SettingsPage)> onSelect_;
    QListView* table_ = nullptr;
    bool isSelectingProgrammatically_ = false;
};

class SettingsSplitViewController : public QSplitter {
    Q_OBJECT
public:
    static constexpr int pageWidth = 480;

    SettingsSplitViewController(std::shared_ptr<SettingsWindowModel> model, std::vector<SettingsPage> pages,
                                std::function<void(SettingsPage)> onSelect, QWidget* parent = nullptr);
    ~SettingsSplitViewController() override;

    SettingsSidebarController* sidebar() const { return sidebar_; }
    QWidget* pageHost() const { return pageHost_; }
    // The form shown now.
    SettingsPageForm* pageForm() const { return form_; }
    // Replaces the page host's form by that of `page`.
    void showPage(SettingsPage page);

    // The height a page's form needs at the page width.
    double fittingPageHeight(SettingsPage page) const;
    // The larger of what `form` asks for at `width` and the full height of the content of its
    // first scroll area.
    static double fittingHeight(QWidget& form, int width);

protected:
    void resizeEvent(QResizeEvent* event) override;
    QSplitterHandle* createHandle() override;

private:
    // The sidebar keeps its width; the page takes the rest.
    void keepSidebarWidth();

    std::shared_ptr<SettingsWindowModel> model_;
    SettingsSidebarController* sidebar_ = nullptr;
    QWidget* pageHost_ = nullptr;
    SettingsPageForm* form_ = nullptr;
};

}  // namespace zorvik::appshell
