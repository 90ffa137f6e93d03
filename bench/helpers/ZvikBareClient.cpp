// The least a program can do to hand a folder to the running instance: connect to the socket, send
// the request frame zvik would send for it, and read the one-byte reply. ZvikBench measures zvik
// against it.
//
//   ZvikBareClient SOCKET FOLDER

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    if (argc != 3) return 64;
    std::string url = "file://";
    for (const char* p = argv[2]; *p != '\0'; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                          c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
        if (kept) {
            url += static_cast<char>(c);
        } else {
            url += '%';
            url += "0123456789ABCDEF"[c >> 4];
            url += "0123456789ABCDEF"[c & 0xF];
        }
    }
    if (url.back() != '/') url += '/';
    const std::string json = "{\"v\":1,\"urls\":[\"" + url + "\"]}";
    const auto n = static_cast<std::uint32_t>(json.size());
    std::string frame{static_cast<char>(n >> 24), static_cast<char>((n >> 16) & 0xFF),
                      static_cast<char>((n >> 8) & 0xFF), static_cast<char>(n & 0xFF)};
    frame += json;

    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, argv[1], sizeof address.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return 1;
    if (::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(frame.size())) return 1;
    unsigned char reply = 0;
    if (::recv(fd, &reply, 1, 0) != 1 || reply != 1) return 1;
    ::close(fd);
    return 0;
}
