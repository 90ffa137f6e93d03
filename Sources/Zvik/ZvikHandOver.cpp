#include "Zvik/ZvikHandOver.h"

#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/Concurrency/OneShot.h"
#include "Platform/InstanceSocket/InstanceFrame.h"
#include "Zvik/ZvikEnvironment.h"
#include "Zvik/ZvikListDrop.h"
#include "Zvik/ZvikListInput.h"
#include "Zvik/ZvikText.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

namespace zorvik::zvik {

namespace {

using Key = ZvikText::Key;

struct Reporter {
    const ZvikEnvironment& environment;
    std::string_view name;
    bool german;

    int operator()(Key key, int status, std::string_view path = {}, std::string_view reason = {}) const {
        environment.standardError(ZvikText::message(key, german, name, path, reason));
        return status;
    }
};

bool isPipeOrFile(std::optional<std::uint32_t> mode) {
    return mode && (S_ISFIFO(*mode) || S_ISREG(*mode));
}

std::optional<std::string> workingDirectory(const ZvikEnvironment& environment) {
    auto physical = environment.physicalDirectory();
    if (!physical) return std::nullopt;
    return ZvikCore::logicalDirectory(environment.pwd(), *physical, environment.sameFile);
}

// The prefix to start when nobody listens: the instance launched first, else our own.
std::function<std::string()> targetOf(const ZvikApp& app, const ZvikEnvironment& environment) {
    return [app, instances = environment.runningInstances] {
        return ZvikCore::target(app.url, instances(app.bundleIdentifier));
    };
}

}  // namespace

bool OnceGate::claim() {
    std::lock_guard lock(mutex_);
    if (claimed_) return false;
    claimed_ = true;
    return true;
}

std::optional<ZvikApp> ZvikHandOver::locateApp(const ZvikEnvironment& environment) {
    const auto path = environment.executablePath();
    if (!path) return std::nullopt;
    char* real = ::realpath(path->c_str(), nullptr);
    if (real == nullptr) return std::nullopt;
    const std::string resolved(real);
    std::free(real);
    return ZvikCore::enclosingApp(resolved, environment.readAppInfo);
}

ZvikHandOver::Outcome ZvikHandOver::deliver(std::vector<std::string> urls, std::function<std::string()> application,
                                            const ZvikEnvironment& environment) {
    struct Shared {
        OnceGate gate;
        filekitcore::OneShot<Outcome> outcome;
    };
    auto shared = std::make_shared<Shared>();
    filekitcore::Clock* clock = environment.clock;

    std::jthread timer([shared, clock](std::stop_token stop) {
        if (!clock->sleepFor(deadline, stop)) return;  // cancelled: the open call answered
        if (shared->gate.claim()) shared->outcome.resume(Outcome::timedOut());
    });
    std::thread([shared, stopTimer = timer.get_stop_source(), open = environment.open, urls = std::move(urls),
                 application = std::move(application)]() mutable {
        const auto error = open(urls, application);
        stopTimer.request_stop();
        if (shared->gate.claim()) shared->outcome.resume(error ? Outcome::failed(*error) : Outcome::delivered());
    }).detach();
    return shared->outcome.wait();
}

int ZvikHandOver::handOverList(ZvikCore::ListOptions options, const ZvikEnvironment& environment,
                               std::string_view name, bool german) {
    const Reporter report{environment, name, german};
    auto list = ZvikListInput::read(environment.standardInput(), options.nulSeparated,
                                    [&] { return workingDirectory(environment); });
    if (!list) {
        if (list.error().kind == ZvikListInput::Failure::Kind::noWorkingDirectory)
            return report(Key::notFound, statusFailed, ".");
        return report(Key::listUnreadable, statusFailed, {}, list.error().describe());
    }
    if (list->paths.empty()) return report(Key::noPaths, statusFailed);

    const auto app = locateApp(environment);
    if (!app) return report(Key::appMissing, statusFailed);
    const auto folder = environment.listsFolder(app->bundleIdentifier);
    if (!folder) return report(Key::listFailed, statusFailed, {}, std::strerror(ENOENT));
    const auto id = ZvikListDrop::write(*list, *folder, ::geteuid());
    if (!id) {
        if (id.error().kind == ZvikListDrop::Failure::Kind::folderNotPrivate)
            return report(Key::listFolder, statusFailed, id.error().text);
        return report(Key::listFailed, statusFailed, {}, id.error().text);
    }

    const auto outcome = deliver({ZvikListDrop::url(*id, options.otherSide)}, targetOf(*app, environment), environment);
    switch (outcome.kind) {
    case Outcome::Kind::delivered: return statusHandedOver;  // the file is the application's now
    case Outcome::Kind::timedOut: return report(Key::noAnswer, statusFailed);  // it may still arrive
    case Outcome::Kind::failed: {
        std::string path = *folder;
        while (path.size() > 1 && path.ends_with('/')) path.pop_back();
        ::unlink((path + "/" + *id).c_str());
        return report(Key::handOverFailed, statusFailed, {}, outcome.reason);
    }
    }
    return statusFailed;
}

int ZvikHandOver::run(std::span<const std::string> arguments, const ZvikEnvironment& environment) {
    const std::string name = ZvikCore::name(arguments.empty() ? std::string_view() : std::string_view(arguments[0]));
    const auto language = environment.preferredLanguage();
    const bool german = language && language->starts_with("de");
    const Reporter report{environment, name, german};

    const auto request = ZvikCore::parse(arguments.empty() ? arguments : arguments.subspan(1));
    if (!request) return report(Key::usage, statusUsage);
    if (std::holds_alternative<ZvikCore::Help>(*request)) {
        environment.standardOutput(ZvikText::message(Key::help, german, name));
        return statusHandedOver;
    }
    if (std::holds_alternative<ZvikCore::Version>(*request)) {
        const auto app = locateApp(environment);
        if (!app) return report(Key::appMissing, statusFailed);
        environment.standardOutput(name + " " + app->shortVersion + " (" + app->build + ")");
        return statusHandedOver;
    }
    if (const auto* list = std::get_if<ZvikCore::List>(&*request)) {
        if (!isPipeOrFile(environment.stdinMode())) return report(Key::usage, statusUsage);
        return handOverList(list->options, environment, name, german);
    }

    std::vector<std::string> given = std::get<ZvikCore::Paths>(*request).paths;
    if (given.empty() && isPipeOrFile(environment.stdinMode()))
        return handOverList(ZvikCore::ListOptions{}, environment, name, german);
    for (const auto& path : given)
        if (ZvikCore::hasScheme(path)) return report(Key::localOnly, statusUsage);
    if (given.empty()) given.emplace_back(".");

    std::optional<std::string> directory;
    bool needsDirectory = false;
    for (const auto& path : given) needsDirectory = needsDirectory || !path.starts_with('/');
    if (needsDirectory) directory = workingDirectory(environment);

    std::vector<std::string> urls;
    for (const auto& path : given) {
        std::string absolute;
        if (path.starts_with('/')) {
            absolute = ZvikCore::lexicallyFolded(path);
        } else {
            if (!directory) return report(Key::notFound, statusFailed, ".");
            absolute = ZvikCore::lexicallyFolded(*directory + "/" + path);
        }
        struct stat st {};
        if (::stat(absolute.c_str(), &st) != 0) {
            if (errno == ENOENT || errno == ENOTDIR) return report(Key::notFound, statusFailed, path);
            return report(Key::unreadable, statusFailed, path, std::strerror(errno));
        }
        const bool isFolder = S_ISDIR(st.st_mode);
        if (!isFolder && (path.ends_with('/') || path.ends_with("/.")))
            return report(Key::notFound, statusFailed, path);
        urls.push_back(platform::fileURL(absolute, isFolder));
    }

    const auto app = locateApp(environment);
    if (!app) return report(Key::appMissing, statusFailed);
    const auto outcome = deliver(std::move(urls), targetOf(*app, environment), environment);
    switch (outcome.kind) {
    case Outcome::Kind::delivered: return statusHandedOver;
    case Outcome::Kind::timedOut: return report(Key::noAnswer, statusFailed);
    case Outcome::Kind::failed: return report(Key::handOverFailed, statusFailed, {}, outcome.reason);
    }
    return statusFailed;
}

}  // namespace zorvik::zvik
