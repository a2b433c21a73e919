// The external-device calls: the flat interface through which programs talk
// to an instrument link. They take and return only integers, pointers and a
// float, have C linkage, and the communication library exports them.
//
//   ExternalDevice* link = openEDI(&config);      // NULL: see getErrorCode(NULL)
//   sendEDI(link, "STATUS?", 7, 1);
//   int n = rcvEDI(link, buffer, sizeof buffer, 1, 2.0f);
//   closeEDI(link);
//
// A handle is the caller's from openEDI until closeEDI. Failures of calls
// without a device (and of a failed openEDI) go to a process-wide record,
// read with a NULL handle.
#pragma once

#include <stdint.h>

#include "communication/ExternalInterface/EDIConfig.h"

#ifdef __cplusplus
class ExternalDevice;
extern "C" {
#else
typedef struct ExternalDevice ExternalDevice;
#endif

// A new device for the connection, or NULL: kinds above 7 other than 11 are
// refused without touching the process-wide record; a device that fails
// leaves its failure there.
ExternalDevice* openEDI(const EDIConfig* config);
// Stops the link and frees the handle; 1, or 0 (process-wide 2).
int closeEDI(ExternalDevice* device);
// Sends length bytes as the body of the device's message object, with the
// configured source and destination; with wait returns once the send queue
// is empty. 1 when queued (and sent, with wait), else 0.
int sendEDI(ExternalDevice* device, const char* data, int length, int wait);
// Copies the oldest received body into the buffer with a terminating NUL
// and returns its length; 0 when none (1060), when it does not fit with its
// terminator (1, the message stays queued) or when the message had no body
// (it is dropped). With wait it first waits up to timeout seconds.
int rcvEDI(ExternalDevice* device, char* buffer, int size, int wait, float timeout);
// Resets the device's message object and drops every received message; 1.
int clearRcvEDIbuff(ExternalDevice* device);
// The device's error code, or the process-wide one for NULL.
int32_t getErrorCode(ExternalDevice* device);
// Copies the first min(text length, size) characters of the error text into
// the buffer, adding no terminator; the count copied.
int getErrorString(ExternalDevice* device, char* buffer, int size);
// Clears the device's record (when given) and the process-wide one; 1.
int clearError(ExternalDevice* device);
// 1 after a wait that ran out or an acknowledgement that never came, until
// the next wait starts; else 0.
int getTimeoutFlag(ExternalDevice* device);

#ifdef __cplusplus
}
#endif
