// The device-interface registry: which devices of an interface class are
// present, in order, with their device paths and friendly names. It is a file
// store below deviceRegistryDir():
//
//   classes/<guid>   one device per line: "<device path>" or
//                    "<device path><TAB><friendly name>"; <guid> is the class
//                    GUID in lower case without braces
//   com-map          one serial port per line: "COM<n> <device path>"
//
// The serial port classes (the COM-port interface class and the Ports setup
// class) are not stored in classes/: their devices are the ports of the
// COM map in port-number order, each with the friendly name
// "Serial Port (COM<n>)" and the mapped device path. So "COM3" can name a
// pseudo-terminal in tests.
//
// Files are written with CR LF (either ending is read) and replaced whole
// under a lock, so readers never see half a file.
#pragma once

#include <string>

namespace kvplat {

constexpr int kDeviceNoMoreItems = 259;
constexpr int kDeviceBadClass = 87;

constexpr const char* kComPortInterfaceClass = "86e0d1e0-8089-11d0-9ce4-08003e301f73";
constexpr const char* kPortsSetupClass = "4d36e978-e325-11ce-bfc1-08002be10318";

// A class GUID with or without braces, any case, in the canonical form
// (lower case, no braces); empty when it is not a GUID.
std::string canonicalGuid(const std::string& guid);

// Device `index` (from 0) of the class: 0 with its path and friendly name
// (empty when it has none); -1 when the registry root is missing;
// kDeviceNoMoreItems past the last device; kDeviceBadClass for a text that
// is not a GUID.
int findDeviceInterface(const std::string& classGuid, int index, std::string* devicePath,
                        std::string* friendlyName);

// Adds a device at the end of its class (replacing an entry of the same path)
// or removes it. The root is created when missing. False on failure.
bool addDeviceInterface(const std::string& classGuid, const std::string& devicePath,
                        const std::string& friendlyName = std::string());
bool removeDeviceInterface(const std::string& classGuid, const std::string& devicePath);

// The COM map. A port is named "COM3", "COM3:", "\\.\COM3" or "//./COM3"
// (any case). An empty device path removes the port.
bool setComPort(const std::string& portName, const std::string& devicePath);
// The mapped device path; empty when the port is not mapped.
std::string comPortDevice(const std::string& portName);
// The port number of such a name; 0 when it is not one.
int comPortNumber(const std::string& portName);

}  // namespace kvplat
