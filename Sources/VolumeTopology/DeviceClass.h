#pragma once
// The kind of device a volume lives on, as far as scheduling transfers is concerned.

namespace zorvik::volumetopology {

enum class DeviceClass { rotational, solidState, diskImage, network, unknown };

// How many transfers may run at once on one device of the class.
int concurrentTransfers(DeviceClass deviceClass);

const char* describe(DeviceClass deviceClass);

}  // namespace zorvik::volumetopology
