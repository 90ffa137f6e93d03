#pragma once
// A workspace store with the standard command table and the built-in key map over two real temp
// folders, a real queue and engine, a private freedesktop trash, and recording stand-ins for the
// presenter, the opener and the pasteboard.

#include "Commands/CommandSets/CommandSetSupport.h"
#include "Commands/Jobs/JobTracker.h"
#include "Commands/Jobs/TrackedActivity.h"
#include "Commands/Workspace/WorkspaceFixture.h"
#include "FileOps/Queue/FileOperationQueue.h"
#include "LocalFS/Trash.h"
#include "VolumeTopology/VolumeTopologyCache.h"

#include <deque>
#include <fstream>
#include <sstream>

namespace zorvik::testsupport {

class CommandSetPresenter final : public DialogPresenter {
public:
    std::vector<ConfirmRequest> confirms;
    std::deque<bool> confirmAnswers;  // empty: declined
    std::vector<PresentedError> errors;
    std::vector<PatternRequest> patternRequests;
    std::deque<std::optional<PatternAnswer>> patternAnswers;  // empty: cancelled
    int conflictQuestions = 0;
    std::function<void(ConflictAnswer)> heldConflict;  // the open conflict sheet, when held

    void resolveConflicts(const ConflictRequest&, std::function<void(ConflictAnswer)> answer) override {
        ++conflictQuestions;
        heldConflict = std::move(answer);
    }
    void askName(const NameRequest&, std::function<void(std::optional<std::string>)> answer) override {
        answer(std::nullopt);
    }
    void askPattern(const PatternRequest& request, std::function<void(std::optional<PatternAnswer>)> answer) override {
        patternRequests.push_back(request);
        std::optional<PatternAnswer> next;
        if (!patternAnswers.empty()) {
            next = patternAnswers.front();
            patternAnswers.pop_front();
        }
        answer(next);
    }
    void confirm(const ConfirmRequest& request, std::function<void(bool)> answer) override {
        confirms.push_back(request);
        bool go = !confirmAnswers.empty() && confirmAnswers.front();
        if (!confirmAnswers.empty()) confirmAnswers.pop_front();
        answer(go);
    }
    void showSummary(const zorvik::fileops::JobID&, const zorvik::fileops::JobSummary&,
                     std::function<void()> shown) override {
        shown();
    }
    void showError(const PresentedError& error, std::function<void()> shown) override {
        errors.push_back(error);
        shown();
    }
};

class CommandSetOpener final : public ItemOpener {
public:
    std::vector<FSPath> opened;
    std::vector<FSPath> edited;
    std::vector<std::vector<FSPath>> looked;
    std::vector<std::vector<FSPath>> revealed;
    std::vector<std::pair<FSPath, Application>> openedWith;
    std::optional<Application> choice;

    void open(const FSPath& path, std::function<void(bool)> accepted) override {
        opened.push_back(path);
        accepted(true);
    }
    void edit(const FSPath& path, std::function<void()> done) override {
        edited.push_back(path);
        done();
    }
    void quickLook(const std::vector<FSPath>& paths, std::function<void()> done) override {
        looked.push_back(paths);
        done();
    }
    void reveal(const std::vector<FSPath>& paths) override { revealed.push_back(paths); }
    std::vector<Application> applications(const FSPath&) override { return {}; }
    void openWith(const FSPath& path, const Application& app, std::function<void()> done) override {
        openedWith.emplace_back(path, app);
        done();
    }
    void chooseApplication(const FSPath&, std::function<void(std::optional<Application>)> chosen) override {
        chosen(choice);
    }
};

class CommandSetFixture : public WorkspaceFixture {
protected:
    std::shared_ptr<zorvik::fileops::FileOperationQueue> jobs = zorvik::fileops::FileOperationQueue::make({});
    std::shared_ptr<CommandSetPresenter> presenter = std::make_shared<CommandSetPresenter>();
    std::shared_ptr<CommandSetOpener> opener = std::make_shared<CommandSetOpener>();
    std::vector<std::string> pasteboard;
    std::shared_ptr<zorvik::filekitcore::LinkResolving> resolver;
    // Joins the standard command table after its built-in sets (the window's commands).
    std::vector<Command> additionalCommands;

    CommandSetFixture() {
        // With the mount table, so that a local folder reports its trash.
        local = std::make_shared<zorvik::localfs::LocalFS>(std::make_shared<zorvik::volumetopology::VolumeTopologyCache>());
        zorvik::localfs::TrashEnvironment environment;
        std::map<std::string, std::string> variables{{"HOME", temp.path().string()},
                                                     {"XDG_DATA_HOME", (temp.path() / "data").string()}};
        environment.environment = [variables](std::string_view name) -> std::optional<std::string> {
            auto found = variables.find(std::string(name));
            if (found == variables.end()) return std::nullopt;
            return found->second;
        };
        environment.uid = ::geteuid();
        environment.now = [] { return std::chrono::system_clock::now(); };
        local->trash = std::make_shared<zorvik::localfs::Trash>(environment);
        keymap = Keymap::builtInPreset();
    }
    ~CommandSetFixture() override { awaitJobs(); }

    void buildStandard(FSPath left, FSPath right) {
        statusWatch.cancel();
        store.reset();
        auto c = config(std::move(left), std::move(right));
        c.registry = std::make_shared<const CommandRegistry>(CommandRegistry::standard(additionalCommands));
        c.services.queue = jobs;
        c.services.presenter = presenter;
        c.services.opener = opener;
        c.services.linkResolver = resolver;
        c.services.writeToPasteboard = [this](const std::string& text) { pasteboard.push_back(text); };
        store = WorkspaceStore::make(std::move(c));
        statusWatch = store->observe([this](WorkspaceStore::Change change) {
            if (change == WorkspaceStore::Change::transientStatus && store->transientStatus()) {
                shown.push_back(*store->transientStatus());
            }
        });
        settle();
    }

    void write(const std::filesystem::path& path, const std::string& bytes) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::string read(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // Waits until planning has ended and every job of the queue has, then lets the tracker hear of
    // their ends (it polls on the manual clock).
    void awaitJobs() {
        if (!store) return;
        pumpUntil([&] { return store->planningCount() == 0 && store->transfersInFlight().planning.empty(); });
        for (const auto& job : store->jobs().jobs()) jobs->awaitCompletion(job.id);
        pumpUntil([&] {
            clock.advance(std::chrono::milliseconds(250));
            return !store->hasRunningJobs();
        });
    }
    void markNamed(PaneStore& pane, std::initializer_list<const char*> names) {
        std::unordered_set<FileID> ids;
        for (auto name : names) {
            auto e = entry(pane, name);
            ASSERT_TRUE(e) << name;
            ids.insert(e->id);
        }
        pane.setMarked(std::move(ids));
    }
    std::vector<std::string> markedNames(PaneStore& pane) {
        std::vector<std::string> names;
        for (const auto& e : pane.effectiveSelection()) names.push_back(e.name);
        std::ranges::sort(names);
        return names;
    }
    void cursorOn(PaneStore& pane, const std::string& name) {
        auto e = entry(pane, name);
        ASSERT_TRUE(e) << name;
        pane.setCursor(CursorRow::item(e->id));
    }
};

}  // namespace zorvik::testsupport
