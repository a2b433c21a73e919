/* linkcore: the external-device calls for programs written in other
   languages. A connection is described by an EDIConfig, opened with openEDI
   and named from then on by a 32-bit handle (0: none) until closeEDI.

   The nine calls are exported by name with C linkage, and by ordinal through
   linkcoreOrdinals: entries[n - 1] is ordinal n, in the order
   1 clearError, 2 clearRcvEDIbuff, 3 closeEDI, 4 getErrorCode,
   5 getErrorString, 6 getTimeoutFlag, 7 openEDI, 8 rcvEDI, 9 sendEDI.

   The library carries the communication library in its earlier revision,
   whose behaviour these callers rely on: kinds 0 to 4 only, every link
   delimited, bodies of at most 2000 bytes copied without a terminator, the
   earlier error numbers and texts. */
#ifndef LINKCORE_H
#define LINKCORE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t LinkHandle;

/* The connection description: ten fields in this order; text and block
   fields are pointers of the platform's width. */
typedef struct LinkcoreConfig {
    int32_t kind;            /* 0 serial 9600, 1 serial 57600, 2 TCP/IP, 3 and 4 USB */
    int32_t port;            /* COM port number or USB device index */
    const char* address;     /* TCP/IP address (kind 2) */
    int32_t useDelimiter;    /* nonzero: the next three fields apply; zero: CR LF, 2048 */
    const char* delimiter;
    int32_t delimiterLength;
    int32_t maxMessage;
    int32_t settings;        /* with useRaw: adaptive polling on (nonzero) or off */
    int32_t useRaw;
    const void* raw;         /* a whole link configuration block */
} LinkcoreConfig;

void clearError(LinkHandle handle);
int32_t clearRcvEDIbuff(LinkHandle handle);
int32_t closeEDI(LinkHandle handle);
int32_t getErrorCode(LinkHandle handle);
void getErrorString(LinkHandle handle, char* buffer, int32_t size);
int32_t getTimeoutFlag(LinkHandle handle);
LinkHandle openEDI(const LinkcoreConfig* config);
int32_t rcvEDI(LinkHandle handle, char* buffer, int32_t size, int32_t wait, float timeout);
int32_t sendEDI(LinkHandle handle, const char* data, int32_t length, int32_t wait);

typedef void (*LinkcoreProc)(void);
typedef struct LinkcoreOrdinalTable {
    uint32_t count; /* 9 */
    LinkcoreProc entries[9];
} LinkcoreOrdinalTable;

extern const LinkcoreOrdinalTable linkcoreOrdinals;

#ifdef __cplusplus
}
#endif

#endif
