// benchrun's process-wide helpers shared by its units.
#pragma once

#include <string>

// The path of a name in the run directory; releases every hold of the RIP
// lock first.
std::string ripPath(const char* name);
// One row of the command log ("lmturdfile.csv" while "laxative_mode" exists);
// answers the row counter after the row.
int logCommand(const char* device, const char* command, const char* response);

