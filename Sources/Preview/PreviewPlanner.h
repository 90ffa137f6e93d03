#pragma once
// Decides how one entry is previewed: through a platform viewer, as text under an encoding
// verdict, as hex, as a folder summary, or not at all and why. Stateless; every read goes
// through the FileSystem. Blocking: call it on a worker; it stops with the thread's TaskContext.

#include "FileKitCore/AnyError.h"
#include "Preview/PreviewPlan.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <vector>

namespace zorvik::filekitcore {
class FileSystem;
class FSPath;
}  // namespace zorvik::filekitcore

namespace zorvik::preview {

class ContentTypes;
struct PreviewSubject;

// Makes a local copy of a file that is not on the local disk. Fails with a RemoteCopyFailure,
// an error carrying an errno, or CancellationError. Called from the planner's thread; must be
// safe to call from any thread.
using Materialize =
    std::function<std::expected<MaterializedCopy, filekitcore::AnyError>(const filekitcore::FSPath&, const RemoteCopyNeed&)>;

class PreviewPlanner {
public:
    // Fails only with CancellationError; every other failure is a plan without preview.
    static std::expected<PreviewPlan, filekitcore::AnyError> plan(const PreviewSubject& subject,
                                                                  filekitcore::FileSystem& fs, std::int64_t probeBytes,
                                                                  const Materialize* materialize,
                                                                  const ContentTypes& types);

    // Conforms to plain text or to XML.
    static bool isTextual(const std::string& type, const ContentTypes& types);
    // Conforms to comma- or tab-separated text.
    static bool isDelimited(const std::string& type, const ContentTypes& types);

    // The types previewed as text, and those shown through a platform viewer, as `types` knows
    // them; a type the system lacks is left out.
    static std::vector<std::string> textTypes(const ContentTypes& types);
    static std::vector<std::string> quickLookTypes(const ContentTypes& types);

    // The leading bytes of a file, at least `probeBytes` unless the file is shorter (up to one
    // chunk more); fails with the stream's failure or CancellationError.
    static std::expected<std::vector<std::uint8_t>, filekitcore::AnyError> probeWindow(const filekitcore::FSPath& path,
                                                                                       filekitcore::FileSystem& fs,
                                                                                       std::int64_t probeBytes);
};

}  // namespace zorvik::preview
