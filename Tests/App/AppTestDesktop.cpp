#include "App/AppTestDesktop.h"

#include "App/Lifecycle/AppDelegate.h"
#include "AppShell/Windows/MainWindow.h"
#include "Commands/CommandServices.h"
#include "Commands/Workspace/WorkspaceStore.h"

#include <QCoreApplication>
#include <QTest>

#include <fstream>
#include <stdlib.h>
#include <iterator>

namespace zorvik::apptests {

namespace fs = std::filesystem;

fs::path& desktopRootStorage() {
    static fs::path root;
    return root;
}

std::vector<RecordedCall> readRecordedCalls() {
    std::vector<RecordedCall> calls;
    std::error_code error;
    for (fs::directory_iterator it(desktopRoot() / "calls", error), end; !error && it != end; it.increment(error)) {
        if (it->path().extension() != ".call") continue;
        std::ifstream in(it->path(), std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        RecordedCall call;
        std::size_t start = 0;
        for (std::size_t nul = bytes.find('\0'); nul != std::string::npos; nul = bytes.find('\0', start)) {
            call.arguments.push_back(bytes.substr(start, nul - start));
            start = nul + 1;
        }
        calls.push_back(std::move(call));
    }
    return calls;
}

const fs::path& desktopRoot() { return desktopRootStorage(); }
void setDesktopRoot(fs::path root) { desktopRootStorage() = std::move(root); }

std::vector<RecordedCall> waitForCalls(std::size_t count, std::chrono::seconds limit) {
    // Another process makes the condition true; the limit only bounds a failure.
    (void)QTest::qWaitFor([&] { return readRecordedCalls().size() >= count; }, static_cast<int>(std::chrono::milliseconds(limit).count()));
    return readRecordedCalls();
}

void clearCalls() {
    std::error_code error;
    for (fs::directory_iterator it(desktopRoot() / "calls", error), end; !error && it != end; it.increment(error)) {
        fs::remove(it->path(), error);
    }
}

TemporaryHome makeTemporaryHome(const std::string& prefix) {
    std::string pattern = "/tmp/" + prefix + "-XXXXXX";
    TemporaryHome made;
    made.root = ::mkdtemp(pattern.data());
    made.home = made.root / "home";
    fs::create_directories(made.home);
    fs::create_directory(made.root / "run");
    fs::permissions(made.root / "run", fs::perms::owner_all);
    made.variables = {{"HOME", made.home.string()},
                      {"XDG_CONFIG_HOME", (made.root / "config").string()},
                      {"XDG_DATA_HOME", (made.root / "data").string()},
                      {"XDG_CACHE_HOME", (made.root / "cache").string()},
                      {"XDG_RUNTIME_DIR", (made.root / "run").string()}};
    return made;
}

platform::EnvLookup environmentOf(const std::vector<std::pair<std::string, std::string>>& variables) {
    return [&variables](std::string_view name) -> std::optional<std::string> {
        for (const auto& [key, value] : variables)
            if (key == name) return value;
        return std::nullopt;
    };
}

platform::EnvLookup homeEnvironment(const std::filesystem::path& root, const std::filesystem::path& home) {
    return [root, home](std::string_view name) -> std::optional<std::string> {
        if (name == "HOME") return home.string();
        if (name == "XDG_CONFIG_HOME") return (root / "config").string();
        if (name == "XDG_DATA_HOME") return (root / "data").string();
        if (name == "XDG_CACHE_HOME") return (root / "cache").string();
        return std::nullopt;
    };
}

bool eventsUntil(const std::function<bool()>& done, std::chrono::seconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

void settleResolutions(const app::AppDelegate& delegate, std::chrono::seconds limit) {
    const auto& workspace = delegate.workspace();
    if (!workspace) return;
    // Shared with the answers: one that comes after the wait gave up finds it still there.
    auto pending = std::make_shared<int>(0);
    for (auto* pane : {&workspace->left(), &workspace->right()}) {
        ++*pending;
        pane->awaitResolveSettled([pending] { --*pending; });
    }
    eventsUntil([&] { return *pending == 0; }, limit);
}

void endApplication(std::unique_ptr<app::AppDelegate>& delegate) {
    // The panes' watch loops end on a shared pool after their panes have gone, and the last of
    // them lets go of the file systems, the server connections among them, which answer through
    // the test's main queue.
    std::weak_ptr<filekitcore::FileSystem> fileSystem;
    if (delegate && delegate->services()) fileSystem = delegate->services()->fileSystem;
    if (delegate) delete delegate->mainWindow();
    delegate.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    eventsUntil([&] { return fileSystem.expired(); }, std::chrono::seconds(20));
}

}  // namespace zorvik::apptests
