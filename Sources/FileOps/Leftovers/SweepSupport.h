#pragma once
// Steps the launch sweep and the server sweep share: reading a job's token, listing one folder
// for a job's temporary names, and what an error means to a sweep.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::filekitcore {
class AnyError;
class FSPath;
class FileSystem;
}  // namespace zorvik::filekitcore

namespace zorvik::fileops::sweep {

// A job header's token as an unsigned 64-bit number in base 16, an optional leading "+"
// accepted; none when empty, not hexadecimal or too large.
std::optional<std::uint64_t> readToken(std::string_view text);

// The outcome of looking for a job's temporary files in one folder.
struct FolderNames {
    enum class Kind { names, folderGone, unreadable };
    Kind kind = Kind::names;
    std::vector<std::string> names;  // for `names`: the full names found, in listing order
};

// Lists the folder to its end and collects the regular files whose name is a temporary name of
// the job; with `withoutSidecarPrefix` a leading "._" is taken off before the test (the full
// name is collected). ENOENT: folderGone; any other failure, or a listing cut short: unreadable.
FolderNames tokenTemps(filekitcore::FileSystem& fileSystem, const filekitcore::FSPath& folder, std::uint64_t token,
                       bool withoutSidecarPrefix);

// The error carries ENOENT: nothing is there.
bool isGone(const filekitcore::AnyError& error);
// The error carries EEXIST: the name is taken.
bool isTaken(const filekitcore::AnyError& error);

}  // namespace zorvik::fileops::sweep
