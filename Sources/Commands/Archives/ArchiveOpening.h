#pragma once
// Whether a file opens as an archive location, with its default application, or is refused with
// a question; the refusal of a reader error; and the two dialogs every archive opening uses.
// The opening operations themselves come with the pane (local files: openLocalFile and
// openAsArchive). Main thread only.

#include "Commands/Archives/ArchiveOpenResult.h"
#include "Commands/DialogRequests.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zorvik::archivefs {
struct ArchiveError;
}

namespace zorvik::filekitcore {
class FSPath;
}

namespace zorvik::commands {

class ArchiveStage;
class DialogPresenter;
class ItemOpener;
class PaneStore;
struct RunnerEnvironment;

namespace ArchiveOpening {

struct Kind {
    enum class Case : std::uint8_t { refuse, openAsLocation, ordinaryFile };
    Case value = Case::ordinaryFile;
    ArchiveRefusal refusal = ArchiveRefusal::notReadable;  // for `refuse` only

    static Kind refuse(ArchiveRefusal r) { return {Case::refuse, r}; }
    static Kind openAsLocation() { return {Case::openAsLocation}; }
    static Kind ordinaryFile() { return {Case::ordinaryFile}; }
    bool operator==(const Kind& other) const {
        return value == other.value && (value != Case::refuse || refusal == other.refusal);
    }
};

// From the file's name alone.
Kind classify(std::string_view name);
// None when the error is a plain failure.
std::optional<ArchiveRefusal> refusal(const archivefs::ArchiveError& error, std::string_view fileName);

std::string title(ArchiveRefusal refusal);
std::string message(ArchiveRefusal refusal, std::string_view fileName);
std::string defaultAppButtonTitle();
std::string failureTitle();

// The question whether to open a refused file with its default application anyway.
ConfirmRequest refusalQuestion(ArchiveRefusal refusal, const filekitcore::FSPath& file);
PresentedError failure(std::int32_t errnoValue, const filekitcore::FSPath& file);

// What an opening needs of the window.
struct Services {
    std::shared_ptr<DialogPresenter> presenter;
    std::shared_ptr<ItemOpener> opener;
};

// Enter on a local file: opens it as an archive location, with its default application, or
// asks first. `done` runs once the whole exchange with the user is over.
void openLocalFile(const filekitcore::FSPath& file, PaneStore& pane, const Services& services,
                   std::function<void()> done = {});
// The open-as-archive command: the pane opens the file as an archive without looking at its name.
void openAsArchive(const filekitcore::FSPath& file, PaneStore& pane, const Services& services,
                   std::function<void()> done = {});

// Enter on an entry of an open archive: an inner archive opens as a further location (staged
// first), any other file opens with its default application through a view copy.
void openArchiveEntry(const filekitcore::FSPath& entry, PaneStore& pane, const RunnerEnvironment& env,
                      std::function<void()> done = {});
// Opens the entry as an inner archive after checking depth, the server file, the entry itself,
// the size it unpacks to and its passphrases; nothing touches the pane when a check stops it.
void openInnerArchive(const filekitcore::FSPath& entry, PaneStore& pane, const RunnerEnvironment& env,
                      std::function<void()> done = {});
// Enter on a file on a server.
void openServerFile(const filekitcore::FSPath& file, PaneStore& pane, const RunnerEnvironment& env,
                    std::function<void()> done = {});
// A server file staged and opened as an archive, without looking at its name.
void openServerAsArchive(const filekitcore::FSPath& file, PaneStore& pane, const RunnerEnvironment& env,
                         std::function<void()> done = {});
// A whole local copy of the server file, opened with its default application.
void openServerCopy(const filekitcore::FSPath& file, const RunnerEnvironment& env, std::function<void()> done = {});
// The staged copy of a refused archive: asks, marks, pins and opens it with its default
// application; the stage is given back in every case.
void stagedCopyFallback(ArchiveRefusal refusal, const filekitcore::FSPath& file, const std::string& copy,
                        std::shared_ptr<ArchiveStage> stage, const RunnerEnvironment& env,
                        std::function<void()> done = {});

}  // namespace ArchiveOpening

namespace ArchiveNestingText {
std::string tooDeep(const std::string& name, std::int64_t limit);
std::string confirmTitle(const std::string& name, const std::string& size, const std::string& archive);
}  // namespace ArchiveNestingText

}  // namespace zorvik::commands
