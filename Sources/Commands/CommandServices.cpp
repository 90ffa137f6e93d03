#include "Commands/CommandServices.h"

namespace zorvik::commands {

void VolumeResolver::isReadOnlyShare(const filekitcore::FSPath&, std::function<void(bool)> answer) { answer(false); }

void VolumeResolver::isNetworkVolume(const filekitcore::FSPath&, std::function<void(Answer)> answer) { answer(false); }

void VolumeResolver::hasNetworkMount(const filekitcore::FSPath&, std::function<void(Answer)> answer) { answer(false); }

}  // namespace zorvik::commands
