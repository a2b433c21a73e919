// The MD5 message digest (RFC 1321), computed incrementally. The dye
// calibrations are identified by it.
#pragma once

#include <cstdint>
#include <string>

struct MD5Context {
    uint32_t count[2];   // message length in bits, low word first
    uint32_t state[4];
    uint8_t buffer[64];
};

void md5Init(MD5Context* context);
// Adds the bytes; a length of 0 or less adds nothing.
void md5Update(MD5Context* context, const void* bytes, int32_t length);
// Pads, appends the bit length and writes the state words low byte first.
void md5Final(MD5Context* context, uint8_t digest[16]);

// 32 upper-case hexadecimal digits, each byte high half first.
std::string md5Text(const uint8_t digest[16]);
