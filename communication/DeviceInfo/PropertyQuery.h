// What the two property-tree device classes (Lumetra2e detector, IPC
// application) share: opening the connection with an optional tree fetch,
// reading the serial number from the device's tree, and the enumerator's
// own queue name.
#pragma once

#include <string>

#include "communication/ExternalInterface/PropertyDI.h"

class DeviceInfo;

namespace devquery {

// Opens a KVX_PM_PTDI connection with the options. A cached tree of the
// record is handed to the connection; without one and with fetchRequested
// the device's tree is read ('t' "synch") and copied into the record.
// The connection (the caller's), or null with the record's error set.
PropertyDI* OpenPropertyDevice(DeviceInfo& record, PropertyDI::Options options, int fetchRequested);

// Reads the first value of the first record of the device's node `root`
// into the record's serial text and destroys the connection; 1, or 0 with
// the connection's error.
int ReadSerial(DeviceInfo& record, PropertyDI* link, const char* root);

// "<program file name>//<process id>:", the start of the enumerator's own
// queue names and the separator before the peer's.
std::string OwnQueuePrefix();
// The own queue name of a new connection: "<program file name>//<process
// id>", followed from the second connection on by "." and a running count.
// A serving application may still answer into the queue of a connection
// just closed; a new name keeps those answers apart.
std::string OwnQueueName();
// True for a queue name OwnQueueName gave in this process.
bool IsOwnQueue(const std::string& name);

// The longest wait for one answer of a queried device (seconds); the
// enumerator uses 5 s, tests shorten it.
void SetRequestTimeout(double seconds);
double RequestTimeout();

}  // namespace devquery
