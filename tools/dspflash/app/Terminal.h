// The start of the instrument terminal (wiretalk) from dspflash: its install
// record (APP_TYPE "IT") or a copy beside dspflash, the connection string of
// the service application written as the terminal's settings file, and the
// start with the argument "Auto".
#pragma once

#include <string>

namespace dspflash {

// "Vireo4ConnectionString" of "...\Vireo4ServiceApp\Communications";
// "KV,HARWICK_BM_USB,0" when the key is missing, "" when only the value is.
std::string terminalConnectionString();

// Starts the terminal; "" when started, else the text to show the user.
// `ownFolder` ends with a separator; the local copy's file is "wiretalk".
std::string runTerminal(const std::string& ownFolder);

}  // namespace dspflash
