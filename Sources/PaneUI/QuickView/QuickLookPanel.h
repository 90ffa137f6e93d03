#pragma once
// The window's Quick Look panel: a tool window over the main window that shows one file of its
// data source's list at a time in a preview view, titled with the file's name. The file is planned
// and loaded on a worker through the preview engine (text, hex, PDF, media and other documents,
// the folder and no-preview cards); only the newest load is shown. As in the quick view, a head
// line above the preview names the file, its kind, size and link target and switches between its
// representations, and a status line below it tells what is shown (encoding, lines, size, the
// folder's entries, why there is no preview).
//
// Keys: the data source's delegate (the coordinator) is asked first; the panel's own keys are
// Left and Right (previous and next item), Escape and Space (close). Main thread only.

#include "PaneUI/QuickView/PreviewHeadModel.h"
#include "Preview/PreviewPlan.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>


namespace zorvik::commands {
class KeyChord;
class WorkspaceStore;
}  // namespace zorvik::commands

namespace zorvik::paneui {

class PreviewHeadView;
class PreviewView;
class QuickLookCoordinator;
class StatusLineView;

class QuickLookPanel final : public QWidget {
public:
    static constexpr int initialWidth = 720;
    static constexpr int initialHeight = 540;

    // `mainWindow`: the window the panel stays over (its transient parent).
    QuickLookPanel(std::shared_ptr<commands::WorkspaceStore> workspace, QWidget* mainWindow);
    ~QuickLookPanel() override;

    // The list shown and the first handler of the keys; must outlive the panel or be cleared.
    void setDataSource(QuickLookCoordinator* source) { source_ = source; }

    // Shows the panel in front and gives it the keyboard.
    void present();
    // Hides the panel.
    void orderOut();
    // Reads the data source's list again and shows its current item (kept when still listed).
    void reloadData();

    int currentIndex() const { return currentIndex_; }
    const std::optional<std::string>& currentItem() const { return currentItem_; }
    PreviewView& previewView() const { return *preview_; }
    PreviewHeadView& head() const { return *head_; }
    StatusLineView& statusLine() const { return *statusLine_; }
    // Shows the current item again in another representation, when its plan offers it; the
    // choice holds until another item is shown.
    void setRepresentation(PreviewHeadRepresentation representation);
    // How many loads were shown (older loads that were overtaken are not counted).
    int shownLoadCount() const { return shownLoadCount_; }

    // Told when the panel is shown and when it is hidden, for the window's control of it.
    std::function<void()> onOpen;
    std::function<void()> onClose;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct Load;
    bool handleChord(const commands::KeyChord& chord);
    void step(int by);
    void showCurrent(bool keepRepresentation = false);
    void showLoaded(const std::shared_ptr<Load>& load);
    void showHeadAndStatus(const Load& load, const preview::PreviewPlan& displayed);

    std::shared_ptr<commands::WorkspaceStore> workspace_;
    QuickLookCoordinator* source_ = nullptr;
    PreviewHeadView* head_ = nullptr;
    PreviewView* preview_ = nullptr;
    StatusLineView* statusLine_ = nullptr;
    std::optional<PreviewHeadRepresentation> forced_;
    int currentIndex_ = 0;
    std::optional<std::string> currentItem_;
    int loadNumber_ = 0;
    int shownLoadCount_ = 0;
    // The plan of the item shown, once its load is shown.
    std::optional<preview::PreviewPlan> shownPlan_;
    std::shared_ptr<Load> running_;
    std::shared_ptr<QuickLookPanel*> self_;
};

}  // namespace zorvik::paneui
