// A synthetic run as the instrument server leaves it in a run directory:
// its status history as "stats" (one record per read) and its plate reads
// as "read0", "read1", ... The server's stand-in plays such a folder at a
// scripted pace (sim/benchfake's run.source).
#pragma once

#include <string>

namespace kvrunkit {

class SyntheticRun;

// Writes the run into `folder` (which must exist). False when a file
// cannot be written.
bool writeServerRun(const SyntheticRun& run, const std::string& folder);

}  // namespace kvrunkit
