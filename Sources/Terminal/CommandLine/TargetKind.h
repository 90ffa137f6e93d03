#pragma once

namespace zorvik::terminal {

// What the folder probe found at a path; no value means that nothing is there.
enum class TargetKind { directory, other, unreachable };

}  // namespace zorvik::terminal
