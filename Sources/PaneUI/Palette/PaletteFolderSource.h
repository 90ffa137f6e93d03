#pragma once
// The visited folders as palette items, strongest first (at most 500): the title is the folder's
// name, the detail its path with the home folder as "~". Folders on network volumes and on
// volumes that are not mounted are offered disabled with their reason. Carrying a folder out
// checks the mounts again, sends a pane there through the main window and forgets the visit
// when the folder turned out to be gone (ENOENT, ENOTDIR). Main thread.

#include "PaneUI/Palette/PaletteMountTable.h"
#include "PaneUI/Palette/PaletteSource.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zorvik::commands {
class VisitStore;
}

namespace zorvik::paneui {

class DualPaneViewController;

class PaletteFolderSource final : public PaletteSource {
public:
    static constexpr int maxItems = 500;

    // The main window, or null once it is gone.
    using Host = std::function<DualPaneViewController*()>;

    struct Options {
        std::shared_ptr<const MountTableReading> mountTable;  // the system's when null
        std::optional<std::string> home;                      // the process's when none
        std::optional<std::vector<filekitcore::FSPath>> volumeRoots;  // MountTable::volumeRoots() when none
    };

    PaletteFolderSource(std::shared_ptr<commands::VisitStore> visits, Host host, Options options = {});

    std::vector<PaletteItem> provisionalItems() override;
    void items(std::function<void(std::vector<PaletteItem>)> deliver) override;
    void activate(const std::string& id, PaletteActivation mode) override;

    // The path with the home folder abbreviated to "~".
    static std::string abbreviated(const std::string& path, const std::string& home);
    // The home folder of the process: the password database's, else $HOME.
    static std::string processHome();

    const std::string& home() const { return home_; }

private:
    std::vector<PaletteItem> folderItems() const;

    std::shared_ptr<commands::VisitStore> visits_;
    Host host_;
    std::shared_ptr<const MountTableReading> mountTable_;
    std::string home_;
    std::vector<filekitcore::FSPath> volumeRoots_;
};

}  // namespace zorvik::paneui
