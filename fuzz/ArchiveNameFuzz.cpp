// libFuzzer target over what turns hostile archive bytes into names: the entry name decision
// for every format and host, and the ZIP central directory reader over the same bytes as a file.
// Built and run by `make fuzz`; a broken invariant traps.

#include "ArchiveFS/Library/ZipCentralDirectory.h"
#include "ArchiveFS/Names/ArchiveName.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

using namespace zorvik::archivefs;

namespace {

void check(bool condition) {
    if (!condition) __builtin_trap();
}

void checkName(const ArchiveName& name, std::string_view raw, bool windowsRules) {
    if (const auto* unsafe = name.asUnsafe()) {
        check(unsafe->raw == raw);
        return;
    }
    std::size_t joined = 0;
    for (const auto& component : name.asSafe()->components) {
        check(!component.empty() && component != "." && component != "..");
        check(component.find('/') == std::string::npos && component.find('\0') == std::string::npos);
        check(!windowsRules || component.find('\\') == std::string::npos);
        check(component.size() <= ArchiveName::maxComponentBytes);
        joined += component.size() + 1;
    }
    check(joined == 0 || joined - 1 <= ArchiveName::maxPathBytes);
}

void checkDirectory(std::string_view bytes) {
    const int fd = ::memfd_create("zip", MFD_CLOEXEC);
    if (fd < 0) return;
    if (::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size())) {
        if (auto directory = ZipCentralDirectory::load(fd, 64)) {
            const auto& records = directory->records();
            check(records.size() <= 65);
            for (std::size_t i = 0; i < records.size(); ++i) {
                const auto& r = records[i];
                check(r.nameRange.offset + r.nameRange.length <= directory->bytes().size());
                check(r.extraRange.offset + r.extraRange.length <= directory->bytes().size());
                auto match = directory->match(directory->name(i), i);
                check(match == i);
                auto unicode = directory->unicodePath(i);
                (void)directory->hasExtendedTime(i);
                (void)directory->hasUnsupportedEncryption(i);
                auto name = ArchiveName::decode(directory->name(i), (r.flags & 0x800) != 0, unicode,
                                                r.hostOS == 0 || r.hostOS == 10 || r.hostOS == 14, ArchiveFormat::zip);
                checkName(name, directory->name(i), r.hostOS == 0 || r.hostOS == 10 || r.hostOS == 14);
            }
        }
    }
    ::close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // The first half also serves as a Unicode path field.
    const std::optional<std::string> field(std::string(bytes.substr(0, size / 2)));
    for (ArchiveFormat format : allArchiveFormats) {
        for (bool windowsHost : {false, true}) {
            const bool windowsRules = windowsHost && format == ArchiveFormat::zip;
            checkName(ArchiveName::decode(bytes, false, std::nullopt, windowsHost, format), bytes, windowsRules);
            if (format == ArchiveFormat::zip)
                checkName(ArchiveName::decode(bytes, true, field, windowsHost, format), bytes, windowsRules);
        }
    }
    checkDirectory(bytes);
    return 0;
}
