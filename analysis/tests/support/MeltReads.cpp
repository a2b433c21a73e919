/*
 * Simulates the reads of a synthetic run's melting-curve step, since the synthetic run records
 * none itself. For each temperature of the step it appends a status sample and then a plate read
 * to the run's data; the read's channel values come from melt() mixed through each dye's channel
 * vector. The step at meltIndex is cast to a melt step without a check, so it must be one. The run
 * should already hold the synthetic run's amplification reads, because these reads are timed to
 * start after them.
 */
#include "analysis/tests/support/MeltReads.h"

#include "analysis/CRun.h"
#include "analysis/tests/support/SyntheticRun.h"
#include "core/CPR.h"
#include "core/CProtocol.h"
#include "core/CStepMC.h"

namespace kvtest {

int32_t addMeltReads(CRun& run, const kvrunkit::SyntheticRun& synthetic, int meltIndex,
                     const std::function<double(size_t dye, int32_t well, double temperature)>& melt)
{
    const auto* step = static_cast<const LumMonConfig::CStepMC*>(run.getConfig().protocol().stepAt(meltIndex));
    const kvrunkit::SyntheticRunSpec& spec = synthetic.spec();
    // One read per temperature, counting both the start temperature and each increment after it.
    const int32_t reads = step->cycles() + 1;
    // After the last amplification read.
    const float start = float(synthetic.amplificationReads()) * spec.secondsPerCycle;
    // One read object is reused for every temperature; each pass sets every well and colour again,
    // so no value carries over between reads.
    LumMonConfig::CPR read;
    read.resize(synthetic.wells(), spec.colours);
    for (int32_t k = 0; k < reads; ++k) {
        const double temperature = double(step->start) + double(k) * double(step->increment);
        // Reads are 10 s apart, and the first comes 10 s after the last amplification read.
        const float time = start + 10.0f * float(k + 1);
        HXCStat s;
        s.programTime = time;
        s.stepnummach = meltIndex + 1;
        // Cycle numbers and step numbers are 1-based, while k and meltIndex are 0-based.
        s.cycleNumber = k + 1;
        s.blockTemp = float(temperature);
        s.sampleTemp = float(temperature);
        s.lidTemp = 105.0f;
        s.protocolStep = meltIndex + 1;
        run.getRunData().addStatus(s);
        read.setStep(meltIndex + 1);
        read.setCycle(k + 1);
        read.setTime(time);
        for (int32_t w = 0; w < synthetic.wells(); ++w)
            for (int32_t c = 0; c < spec.colours; ++c) {
                double v = 0.0;
                for (size_t d = 0; d < spec.dyes.size(); ++d)
                    if (synthetic.uses(w, d)) v += synthetic.channelVector(d)[size_t(c)] * melt(d, w, temperature);
                read.setValue(c, w, float(v));
            }
        run.getRunData().addPlateRead(read);
    }
    return reads;
}

}  // namespace kvtest
