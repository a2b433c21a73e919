// Reads of a synthetic run's melting-curve step, for the tests and
// benchmarks of the analyses (the synthetic run records none).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

class CRun;

namespace kvrunkit {
class SyntheticRun;
}

namespace kvtest {

// Appends the reads of the run's melting-curve step (protocol index
// meltIndex): one per temperature of the step, each dye's amount from
// melt(dye, well, temperature) mixed into the channels as the synthetic run
// mixes its amplification reads, with a status sample at every read that
// carries its temperature. Answers the number of reads.
int32_t addMeltReads(CRun& run, const kvrunkit::SyntheticRun& synthetic, int meltIndex,
                     const std::function<double(size_t dye, int32_t well, double temperature)>& melt);

}  // namespace kvtest
