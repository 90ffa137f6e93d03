#include "Zvik/ZvikListDrop.h"

#include "Zvik/ZvikListInput.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

namespace zorvik::zvik {

namespace {

ZvikListDrop::Failure writeFailed(int code) { return {ZvikListDrop::Failure::Kind::writeFailed, std::strerror(code)}; }

bool makeFolder(const std::string& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0) return false;
    ::chmod(folder.c_str(), 0700);  // the creation mask may have taken bits; the check below has the last word
    return true;
}

}  // namespace

std::expected<void, ZvikListDrop::Failure> ZvikListDrop::prepare(const std::string& folder, uid_t owner) {
    if (!makeFolder(folder)) {
        if (errno == ENOENT) {
            std::error_code error;
            std::filesystem::create_directories(std::filesystem::path(folder).parent_path(), error);
            if (error) return std::unexpected(Failure{Failure::Kind::writeFailed, error.message()});
            if (!makeFolder(folder) && errno != EEXIST) return std::unexpected(writeFailed(errno));
        } else if (errno != EEXIST) {
            return std::unexpected(writeFailed(errno));
        }
    }
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != owner || (st.st_mode & 07777) != 0700)
        return std::unexpected(Failure{Failure::Kind::folderNotPrivate, folder});
    return {};
}

std::string ZvikListDrop::randomName() {
    std::array<unsigned char, 16> bytes{};
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t n = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        filled += static_cast<std::size_t>(n);
    }
    if (filled < bytes.size()) {
        std::random_device device;  // a kernel without getrandom
        for (auto& byte : bytes) byte = static_cast<unsigned char>(device());
    }
    constexpr char hex[] = "0123456789abcdef";
    std::string id;
    id.reserve(32);
    for (const unsigned char byte : bytes) {
        id += hex[byte >> 4];
        id += hex[byte & 0xF];
    }
    return id;
}

std::string ZvikListDrop::encode(const ZvikList& list) {
    std::size_t size = ZvikListInput::headerReserve;
    for (const auto& path : list.paths) size += path.size() + 1;
    std::string bytes;
    bytes.reserve(size);
    bytes += list.truncated ? "v1 truncated" : "v1 complete";
    bytes += '\0';
    for (const auto& path : list.paths) {
        bytes += path;
        bytes += '\0';
    }
    return bytes;
}

std::string ZvikListDrop::url(std::string_view id, bool otherSide) {
    std::string url = "zorvik://list?id=";
    url += id;
    url += "&side=";
    url += otherSide ? "other" : "active";
    return url;
}

std::expected<std::string, ZvikListDrop::Failure> ZvikListDrop::write(const ZvikList& list, std::string folder,
                                                                      uid_t owner) {
    while (folder.size() > 1 && folder.ends_with('/')) folder.pop_back();
    if (auto prepared = prepare(folder, owner); !prepared) return std::unexpected(prepared.error());

    const std::string id = randomName();
    const std::string temporary = folder + "/." + id + ".tmp";
    const std::string final = folder + "/" + id;
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return std::unexpected(writeFailed(errno));

    auto fail = [&](int code, bool open) -> std::expected<std::string, Failure> {
        if (open) ::close(fd);
        ::unlink(temporary.c_str());
        return std::unexpected(writeFailed(code));
    };

    const std::string bytes = encode(list);
    if (::fchmod(fd, 0600) != 0 && errno != 0) return fail(errno, true);
    std::string_view rest = bytes;
    while (!rest.empty()) {
        const ssize_t n = ::write(fd, rest.data(), rest.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno, true);
        }
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    if (::fsync(fd) != 0 && errno != 0) return fail(errno, true);
    ::close(fd);
    if (::rename(temporary.c_str(), final.c_str()) != 0 && errno != 0) return fail(errno, false);
    return id;
}

}  // namespace zorvik::zvik
