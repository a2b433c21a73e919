// The device tree and the node function the property-tree link tests serve,
// shared by the tests and their peer program.
#pragma once

#include <string>

class PropTree;

namespace ptditest {

// Root serial "KV-0042"; Properties "PMT Gains" (K_F32 "Gain": 1.5, 2.5) and
// "LED Warmup Time" (K_UINT16 "Seconds": 30); Functions "Add" (K_UINT16 "A",
// "B": 2, 3) and "Reboot" (no arguments, no function); with servedFile a file
// node of that name (the path the serving side reads it from).
PropTree* BuildTree(const std::string& servedFile = std::string());

// Registers "Add": it writes one record, "Sum" (K_UINT32), into the device's
// "Execution Results". "Reboot" stays without a function.
void RegisterFunctions();

}  // namespace ptditest
