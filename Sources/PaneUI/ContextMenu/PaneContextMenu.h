#pragma once
// The context menu of a pane's rows and of the folder it shows. Built anew for every request
// from the state of both panes, it is returned at once; a chain of availability checks then runs
// through its entries one after the other and disables, in the open menu, every entry that the
// workspace would refuse now. It never enables anything. Choosing an entry makes the pane's side
// active and runs the command through the workspace, with the menu's entries as its explicit
// target, like a key chord; only opening with one chosen application, revealing and copying the
// folder's own path and the inline rename are carried out here. Each entry shows, after a tab,
// the chord the key map binds to its command. Main thread only.

#include "Commands/CommandID.h"
#include "Commands/CommandServices.h"
#include "Commands/ContextMenuTarget.h"
#include "Commands/PaneSide.h"

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QAction;
class QMenu;

namespace zorvik::commands {
class KeyChord;
class WorkspaceStore;
}  // namespace zorvik::commands

namespace zorvik::paneui {

class PaneContextMenu final : public QObject {
public:
    using FSPath = filekitcore::FSPath;

    // What an entry stands for; carried by every entry that does something.
    struct Action {
        commands::CommandID command;
        commands::ContextMenuTarget target;
        std::optional<commands::ItemOpener::Application> application;  // the open-with entries only
        commands::PaneSide side = commands::PaneSide::left;
    };

    // Copying the folder's own path, and the repository search behind its "Relativ zum Git-Repo":
    // the owner wires the command set's path copy here. `copy` takes the path-copy command that
    // names the form. Without `copy` the folder's copy-path entries are disabled; without
    // `repoRoot` its relative entry is.
    struct FolderPathCopy {
        std::function<void(const FSPath& folder, std::function<void(std::optional<FSPath>)> root)> repoRoot;
        std::function<void(const commands::CommandID& form, const FSPath& folder, std::function<void()> done)> copy;
    };

    explicit PaneContextMenu(std::shared_ptr<commands::WorkspaceStore> workspace, QObject* parent = nullptr);
    ~PaneContextMenu() override;

    // Starts the inline rename of the pane's cursor row; true when editing began.
    std::function<bool()> beginInlineRename;
    // The prefix of every entry's identifier (object name); "zorv.pane.left" or
    // "zorv.pane.right" by the menu's side when unset.
    std::optional<std::string> identifierPrefix;
    FolderPathCopy folderPathCopy;

    // Makes the side active, builds the menu and starts its availability checks.
    std::unique_ptr<QMenu> build(const commands::ContextMenuTarget& target, commands::PaneSide side);
    // Goes through the menu's entries in order, each check awaited before the next, disabling what
    // the workspace refuses; `done` runs once at the end (not when the menu or this object went).
    void refreshAvailability(QMenu* menu, std::function<void()> done = {});
    // The entry's action: carries out its Action; an entry without one does nothing.
    void invoke(const QAction* item);
    void perform(const Action& action, std::function<void()> done = {});

    // The Action an entry carries; none for the header, separators and "Pfad kopieren".
    static std::optional<Action> actionOf(const QAction* item);
    // The text that shows a chord in a menu ("Umschalt+F5"); none for a function key outside F1–F12.
    static std::optional<std::string> keyEquivalent(const commands::KeyChord& chord);

private:
    struct Facts;

    void buildItems(QMenu& menu, const commands::ContextMenuTarget& target, commands::PaneSide side, const Facts& facts);
    void buildFolder(QMenu& menu, const commands::ContextMenuTarget& target, commands::PaneSide side, const Facts& facts);
    QAction* addCommand(QMenu& menu, const commands::CommandID& command, const commands::ContextMenuTarget& target,
                        commands::PaneSide side, bool enabled, std::optional<QString> title = std::nullopt);
    QAction* openWithItem(QMenu& menu, const commands::ContextMenuTarget& target, commands::PaneSide side, bool enabled);
    QAction* copyPathItem(QMenu& menu, const commands::ContextMenuTarget& target, commands::PaneSide side, bool enabled,
                          bool relativeEnabled);
    QString identifier(const std::string& name, commands::PaneSide side) const;
    QString commandTitle(const commands::CommandID& command) const;
    QString menuTitle(const commands::CommandID& command) const;
    void applyKey(const commands::CommandID& command, QAction& item) const;
    void attach(QAction& item, Action action);
    void checkFrom(QPointer<QMenu> menu, QList<QPointer<QAction>> items, qsizetype index, std::function<void()> done);
    void performOnItems(const Action& action, std::function<void()> done);
    void performOnFolder(const Action& action, std::function<void()> done);
    void open(const Action& action, std::function<void()> done);
    void run(const commands::CommandID& command, std::optional<std::vector<filekitcore::FileItem>> items,
             std::function<void()> done);

    std::weak_ptr<commands::WorkspaceStore> workspace_;
};

}  // namespace zorvik::paneui
