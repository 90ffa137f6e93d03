#pragma once
// How the detail of a compared pair gets at the two files: the bytes of one side, and a local
// file for the previews. Both answer once, on the main thread; none where they fail (the service
// tells the user why where there is something to tell).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zorvik::filekitcore {
class FSPath;
struct FileItem;
}  // namespace zorvik::filekitcore

namespace zorvik::commands {

class CompareDetailFiles {
public:
    using Bytes = std::vector<std::uint8_t>;

    virtual ~CompareDetailFiles() = default;
    // Main thread.
    virtual void readBytes(const filekitcore::FSPath& path, const filekitcore::FileItem& item,
                           std::function<void(std::optional<Bytes>)> done) = 0;
    // A local file path holding the file's content. Main thread.
    virtual void localURL(const filekitcore::FSPath& path, const filekitcore::FileItem& item,
                          std::function<void(std::optional<std::string>)> done) = 0;
};

}  // namespace zorvik::commands
