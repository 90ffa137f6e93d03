#pragma once
// Whether two paths lie on the same volume, for any two endpoints: the function the queue asks
// when it classifies a failed row (a full disk or an I/O error on the target's volume ends the job).

#include <functional>
#include <optional>

namespace zorvik::filekitcore {
class FSPath;
}

namespace zorvik::fileops {

// Yes, no, or none when it cannot be told. Blocking, callable from any thread, never fails.
using VolumeAttribution =
    std::function<std::optional<bool>(const filekitcore::FSPath&, const filekitcore::FSPath&)>;

namespace RoutingVolumeAttributor {

// Different endpoints: no. Two local paths: what `local` answers. Two paths on one server
// connection or in one archive: yes when both are the root or share their parent folder, else
// none (a different folder never means another volume).
VolumeAttribution make(VolumeAttribution local);

}  // namespace RoutingVolumeAttributor

}  // namespace zorvik::fileops
