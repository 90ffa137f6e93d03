#pragma once
// The entry to the UI-test host mode: admission of the test home from the launch arguments, the
// readers of the test switches, the key map storage and visited-folders store over the test home,
// and the shared operations of the mode (the report channel, the trash lookups and the fence
// around the key map's trash).
//
// A refused home ends the process with status 78, a write outside the fence with status 70, each
// right after its one report line. Both end through _exit: worker threads and the event loop may
// be running, and a violation may be noticed on any thread.

#include "AppShell/UITestHost/FenceRule.h"
#include "AppShell/UITestHost/UITestHome.h"
#include "FileKitCore/AnyError.h"
#include "FileKitCore/Paths/FSPath.h"

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::platform {
class Log;
}
namespace zorvik::filekitcore {
class MainQueue;
}
namespace zorvik::commands {
class VisitStore;
}

namespace zorvik::appshell {

class KeymapStorage;

struct UITestHost {
    static constexpr int refusedHomeStatus = 78;
    static constexpr int violationStatus = 70;

    // The appearances a test can ask for ("aqua": light, "darkAqua": dark).
    enum class Appearance : std::uint8_t { light, dark };
    struct WindowSize {
        double width = 0;
        double height = 0;
        bool operator==(const WindowSize&) const = default;
    };

    // Moves a file to the Trash: where it landed (none when unknown), or the failure. The shape of
    // the key map storage's trash operation.
    using TrashFn = std::function<std::expected<std::optional<std::filesystem::path>, filekitcore::AnyError>(
        const std::filesystem::path& entry, const std::filesystem::path& recordedAs)>;

    // Subsystem "quintaris.zorvik.app", category "uitest-host"; made on first use.
    static const platform::Log& log();

    // The validated test home; a refused one is reported and ends the process (78).
    static UITestHome admit(const std::vector<std::string>& arguments);
    // The lookups admission uses: the mount point of the volume holding a path (the mount table),
    // and a marker file's whole text (UTF-8). None on any error.
    static std::optional<std::string> mountPointOf(const std::string& path);
    static std::optional<std::string> readMarker(const std::string& path);

    // The switch readers; each looks at the first occurrence of its switch only.
    static std::optional<Appearance> testAppearance(const std::vector<std::string>& arguments);
    static std::optional<std::string> testConnectAlias(const std::vector<std::string>& arguments);
    static std::optional<std::vector<std::string>> testListPaths(const std::vector<std::string>& arguments);
    static std::optional<WindowSize> testWindowSize(const std::vector<std::string>& arguments);
    static bool testIncreaseContrast(const std::vector<std::string>& arguments);
    static bool testUpdaterFake(const std::vector<std::string>& arguments);

    // The key map storage over the test home's data folder, its trash fenced to the test volume:
    // a violation is reported and ends the process (70).
    static std::unique_ptr<KeymapStorage> keymapStorage(const UITestHome& home);
    // The trash operation that storage uses: the system trash fenced to the test volume's root.
    static TrashFn keymapTrash(const UITestHome& home);
    // The visited-folders store over the test home's data folder.
    static std::shared_ptr<commands::VisitStore> visitStore(const UITestHome& home, filekitcore::MainQueue& main);

    // The real path of the folder holding `url`; none when it does not resolve.
    static std::optional<filekitcore::FSPath> realParent(const std::filesystem::path& url);
    // The trash folder the desktop's rules choose for a local entry, created when missing; none
    // when there is none.
    static std::optional<filekitcore::FSPath> systemTrashDirectory(const filekitcore::FSPath& path);

    // A trash operation around `inner` that moves nothing unless the item, its trash folder and
    // (afterwards) its landing lie below `root`. A refused move calls `onViolation` and fails with
    // EPERM; no trash folder calls `onTrashUnavailable` and fails with ENOTSUP.
    static TrashFn fencedTrash(filekitcore::FSPath root,
                               std::function<std::optional<filekitcore::FSPath>(const std::filesystem::path&)> realParent,
                               std::function<std::optional<filekitcore::FSPath>(const filekitcore::FSPath&)> trashDirectory,
                               std::function<void(const FenceViolation&)> onViolation,
                               std::function<void(const filekitcore::FSPath&)> onTrashUnavailable, TrashFn inner);

    // One report line: to standard error in one write, and to the log (error, public).
    static void emit(std::string_view line);
    // Reports that no trash folder was found for the path; the process goes on.
    static void reportTrashUnavailable(const filekitcore::FSPath& path);
    // Reports a violation and ends the process with status 70.
    [[noreturn]] static void stopOnViolation(const FenceViolation& violation);
};

}  // namespace zorvik::appshell
