#pragma once
// How dspflash reads a connection string "KV,<media>,<instance>": the media
// picks the linkcore connection kind, the text after the second comma is the
// board's instance.
#include <string>

namespace dspflash {

// 4 for "HARWICK_BM_USB", 3 for "TESSEL_USB", 0 for "SERIALM_9600_8N1",
// 1 for "SERIALM_57600_8N1", searched in that order; 0 for none of them.
int connectionKind(const std::string& connection);

// The instance: everything after the second comma (the whole text when
// there are fewer commas), without surrounding blanks, as a decimal whole
// number. False when it is not one.
bool connectionInstance(const std::string& connection, int& instance);

constexpr const char* kDefaultConnectionString = "KV,HARWICK_BM_USB,0";

// The connection string of the direct USB path: `start` when it is longer
// than four characters, else "Vireo4ConnectionString" under
// HKEY_LOCAL_MACHINE\<registryKey>\Communications. A missing key is created
// with the default string; a key without the value gives an empty text.
std::string chooseConnectionString(const std::string& start, const std::string& registryKey);

}  // namespace dspflash
