#include "AppShell/UITestHost/FakeShareMounting.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>

namespace zorvik::appshell {

namespace {

// Writes the fixture unless something (of any kind) is there already; false when it cannot.
bool writeFixtureUnlessPresent(const std::filesystem::path& file) {
    struct stat info {};
    if (::lstat(file.c_str(), &info) == 0) return true;
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return errno == EEXIST;
    const auto& content = FakeShareMounting::fixtureContent;
    const bool written = ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
    return ::close(fd) == 0 && written;
}

}  // namespace

FakeShareMounting::FakeShareMounting(std::filesystem::path root) : root(std::move(root)) {}

std::expected<netshares::MountedShare, netshares::NetShareError> FakeShareMounting::mount(
    const netshares::SMBMountRequest& request, std::stop_token) {
    const auto folder = root / request.share;
    for (const auto* sub : {"bilder/2026", "dokumente"}) {
        std::error_code error;
        std::filesystem::create_directories(folder / sub, error);
        if (error) return std::unexpected(netshares::NetShareError::permissionDenied());
    }
    for (const auto* file : {"bilder/2026/urlaub.txt", "bilder/2026/strand.txt", "dokumente/notiz.txt"}) {
        if (!writeFixtureUnlessPresent(folder / file)) return std::unexpected(netshares::NetShareError::permissionDenied());
    }

    const auto mountPoint = folder.string();
    std::lock_guard guard(lock_);
    if (const auto found = std::ranges::find(table_, mountPoint, &netshares::MountedShare::mountPoint);
        found != table_.end())
        return *found;
    netshares::MountedShare share;
    share.mountPoint = mountPoint;
    share.mntFrom = "//" + (request.user.empty() ? std::string() : request.user + "@") + request.host + "/" + request.share;
    share.fsid0 = fakeFsid0;
    share.fsid1 = static_cast<std::int32_t>(table_.size()) + 1;
    if (!request.user.empty()) share.user = request.user;
    share.host = request.host;
    share.share = request.share;
    table_.push_back(share);
    return share;
}

std::vector<netshares::MountedShare> FakeShareMounting::smbMounts() {
    std::lock_guard guard(lock_);
    return table_;
}

}  // namespace zorvik::appshell
