#include "VolumeTopology/DeviceClass.h"

namespace zorvik::volumetopology {

int concurrentTransfers(DeviceClass deviceClass) {
    switch (deviceClass) {
    case DeviceClass::rotational: return 1;
    case DeviceClass::solidState: return 4;
    case DeviceClass::diskImage: return 4;
    case DeviceClass::network: return 4;
    case DeviceClass::unknown: return 1;
    }
    return 1;
}

const char* describe(DeviceClass deviceClass) {
    switch (deviceClass) {
    case DeviceClass::rotational: return "rotational";
    case DeviceClass::solidState: return "solidState";
    case DeviceClass::diskImage: return "diskImage";
    case DeviceClass::network: return "network";
    case DeviceClass::unknown: return "unknown";
    }
    return "unknown";
}

}  // namespace zorvik::volumetopology
