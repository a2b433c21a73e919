// The run of the opening benchmark (a plate of 4 dyes over 4 channels, 50
// cycles and a melting step of 200 reads, saved as the simulator saves it),
// and a digest of everything an open analyses, so that the benchmark and a
// test can hold the analysed results to those of an earlier build, bit for
// bit.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class CRun;

namespace kvrunkit {

// Builds the run with the given geometry, analyses it and saves it to path.
// False when the save fails.
bool saveOpenBenchRun(int32_t rows, int32_t columns, const std::string& path);

// One 64-bit FNV-1a hash of the bits of each analysed result of the run:
// its data stages and stored fits, and per analysis set and analysis the
// curves, set statistics, derivative and the dye records. Named entries in
// a fixed order.
using Digest = std::vector<std::pair<std::string, uint64_t>>;
Digest analysedDigest(const CRun& run);

// A digest as text, one "name hash" line (hash in 16 hex digits) per
// entry; and back (false on a malformed line).
std::string digestText(const Digest& digest);
bool parseDigest(const std::string& text, Digest& digest);

// The pinned digests of the benchmark runs ("open96/...", "open384/...",
// then the 384-well run after its smoothing was set to 2 and analysed
// ("smooth2/..."), set to 0 and analysed ("smooth0/..."), and set back to
// what it was and analysed ("again384/...")), as stored in the source tree;
// false when the file is missing or malformed.
bool loadPinnedDigest(Digest& digest);
// The digests of the same states from this build, in the same order.
// Empty when a run cannot be saved or opened; files go to folder.
Digest openBenchDigest(const std::string& folder);

}  // namespace kvrunkit
