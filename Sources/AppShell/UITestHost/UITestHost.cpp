#include "AppShell/UITestHost/UITestHost.h"

#include "AppShell/Keymap/KeymapStorage.h"
#include "Commands/Visits/VisitStorage.h"
#include "Commands/Visits/VisitStore.h"
#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/Operations/Writing.h"
#include "LocalFS/Trash.h"
#include "Platform/Log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace zorvik::appshell {

using filekitcore::AnyError;
using filekitcore::FSPath;
using filekitcore::WriteError;

namespace uitesthost_detail {

constexpr std::string_view appearanceSwitch = "-ZorvikTestAppearance";
constexpr std::string_view connectSwitch = "-ZorvikTestConnect";
constexpr std::string_view listSwitch = "-ZorvikTestList";
constexpr std::string_view windowSizeSwitch = "-ZorvikTestWindowSize";
constexpr std::string_view contrastSwitch = "-ZorvikTestIncreaseContrast";
constexpr std::string_view updaterSwitch = "-ZorvikTestUpdaterFake";

std::vector<std::string> splitAt(std::string_view text, char separator) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    for (;;) {
        const auto at = text.find(separator, start);
        pieces.emplace_back(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) return pieces;
        start = at + 1;
    }
}

// 1 to 9999 from decimal digits only (leading zeros allowed).
std::optional<int> sizePiece(std::string_view piece) {
    if (piece.empty() || piece.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    const auto significant = piece.find_first_not_of('0');
    if (significant == std::string_view::npos) return std::nullopt;  // zero
    const std::string_view digits = piece.substr(significant);
    if (digits.size() > 4) return std::nullopt;
    int value = 0;
    for (char c : digits) value = value * 10 + (c - '0');
    return value;
}

}  // namespace uitesthost_detail


const platform::Log& UITestHost::log() {
    static const platform::Log instance("quintaris.zorvik.app", "uitest-host");
    return instance;
}

std::optional<std::string> UITestHost::mountPointOf(const std::string& path) {
    auto point = localfs::Trash::mountPointOf(path);
    if (!point) return std::nullopt;
    return *point;
}

std::optional<std::string> UITestHost::readMarker(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return std::nullopt;
    std::ostringstream content;
    content << file.rdbuf();
    if (file.bad()) return std::nullopt;
    return std::move(content).str();
}

UITestHome UITestHost::admit(const std::vector<std::string>& arguments) {
    auto home = UITestHome::validate(arguments, &mountPointOf, &readMarker);
    if (home) return *home;
    emit(reportLine(home.error()));
    ::_exit(refusedHomeStatus);
}

std::optional<UITestHost::Appearance> UITestHost::testAppearance(const std::vector<std::string>& arguments) {
    const auto value = UITestHome::valueAfter(uitesthost_detail::appearanceSwitch, arguments);
    if (value == "aqua") return Appearance::light;
    if (value == "darkAqua") return Appearance::dark;
    return std::nullopt;
}

std::optional<std::string> UITestHost::testConnectAlias(const std::vector<std::string>& arguments) {
    auto value = UITestHome::valueAfter(uitesthost_detail::connectSwitch, arguments);
    if (!value || value->empty() || value->front() == '-') return std::nullopt;
    return value;
}

std::optional<std::vector<std::string>> UITestHost::testListPaths(const std::vector<std::string>& arguments) {
    const auto value = UITestHome::valueAfter(uitesthost_detail::listSwitch, arguments);
    if (!value) return std::nullopt;
    std::vector<std::string> paths;
    for (auto& piece : uitesthost_detail::splitAt(*value, '|')) {
        if (!piece.empty() && piece.front() == '/') paths.push_back(std::move(piece));
    }
    if (paths.empty()) return std::nullopt;
    return paths;
}

std::optional<UITestHost::WindowSize> UITestHost::testWindowSize(const std::vector<std::string>& arguments) {
    const auto value = UITestHome::valueAfter(uitesthost_detail::windowSizeSwitch, arguments);
    if (!value) return std::nullopt;
    const auto pieces = uitesthost_detail::splitAt(*value, 'x');
    if (pieces.size() != 2) return std::nullopt;
    const auto width = uitesthost_detail::sizePiece(pieces[0]);
    const auto height = uitesthost_detail::sizePiece(pieces[1]);
    if (!width || !height) return std::nullopt;
    return WindowSize{static_cast<double>(*width), static_cast<double>(*height)};
}

bool UITestHost::testIncreaseContrast(const std::vector<std::string>& arguments) {
    return UITestHome::valueAfter(uitesthost_detail::contrastSwitch, arguments) == "1";
}

bool UITestHost::testUpdaterFake(const std::vector<std::string>& arguments) {
    return UITestHome::valueAfter(uitesthost_detail::updaterSwitch, arguments) == "1";
}

std::unique_ptr<KeymapStorage> UITestHost::keymapStorage(const UITestHome& home) {
    KeymapStorage::Operations operations;
    operations.trash = keymapTrash(home);
    return std::make_unique<KeymapStorage>(home.applicationSupport(), std::move(operations));
}

UITestHost::TrashFn UITestHost::keymapTrash(const UITestHome& home) {
    // The volume's root, not the home: the volume's own trash folder lies outside the home.
    return fencedTrash(home.volumeRoot, &realParent, &systemTrashDirectory, &stopOnViolation, &reportTrashUnavailable,
                       &KeymapStorage::systemTrash);
}

std::shared_ptr<commands::VisitStore> UITestHost::visitStore(const UITestHome& home, filekitcore::MainQueue& main) {
    return commands::VisitStore::make(commands::VisitStorage(home.applicationSupport()), home.home,
                                      filekitcore::ContinuousClock::shared(), main);
}

std::optional<FSPath> UITestHost::realParent(const std::filesystem::path& url) {
    const std::string parent = url.parent_path().string();
    if (parent.empty()) return std::nullopt;
    char* resolved = ::realpath(parent.c_str(), nullptr);
    if (!resolved) return std::nullopt;
    FSPath path = FSPath::local(resolved);
    std::free(resolved);
    return path;
}

std::optional<FSPath> UITestHost::systemTrashDirectory(const FSPath& path) {
    if (!path.isLocal()) return std::nullopt;
    const localfs::Trash trash;
    auto folder = trash.directoryFor(path.posix());
    if (!folder) return std::nullopt;
    return FSPath::local(*folder);
}

UITestHost::TrashFn UITestHost::fencedTrash(
    FSPath root, std::function<std::optional<FSPath>(const std::filesystem::path&)> realParent,
    std::function<std::optional<FSPath>(const FSPath&)> trashDirectory,
    std::function<void(const FenceViolation&)> onViolation, std::function<void(const FSPath&)> onTrashUnavailable,
    TrashFn inner) {
    return [root = std::move(root), realParent = std::move(realParent), trashDirectory = std::move(trashDirectory),
            onViolation = std::move(onViolation), onTrashUnavailable = std::move(onTrashUnavailable),
            inner = std::move(inner)](
               const std::filesystem::path& url,
               const std::filesystem::path& recordedAs) -> std::expected<std::optional<std::filesystem::path>, AnyError> {
        auto violation = [&](const FSPath& path) {
            onViolation(FenceViolation{FenceMethod::keymapTrash, path});
            return std::unexpected(AnyError(WriteError::posix(EPERM, path)));
        };
        auto admitted = [&](const FSPath& path) { return FenceRule::admits(path, root, path.parent()); };

        const auto parent = realParent(url);
        if (!parent) return violation(FSPath::local(url.string()));
        const FSPath candidate = parent->appending(url.filename().string());
        if (!admitted(candidate)) return violation(candidate);
        const auto trash = trashDirectory(candidate);
        if (!trash) {
            onTrashUnavailable(candidate);
            return std::unexpected(AnyError(WriteError::posix(ENOTSUP, candidate)));
        }
        if (!admitted(*trash)) return violation(*trash);
        auto landed = inner(url, recordedAs);
        if (!landed) return landed;
        // The item has moved by now: what follows reports, it does not undo.
        if (!*landed) return violation(candidate);
        const FSPath landing = FSPath::local(landed->value().string());
        if (!admitted(landing)) return violation(landing);
        return landed;
    };
}

void UITestHost::emit(std::string_view line) {
    std::string text(line);
    text.push_back('\n');
    [[maybe_unused]] const auto written = ::write(STDERR_FILENO, text.data(), text.size());
    log().error("{}", platform::Public(std::string(line)));
}

void UITestHost::reportTrashUnavailable(const FSPath& path) {
    emit("Zorvik UITest: Papierkorb nicht ermittelbar: " + path.posix());
}

void UITestHost::stopOnViolation(const FenceViolation& violation) {
    emit(violation.reportLine());
    ::_exit(violationStatus);
}

}  // namespace zorvik::appshell
