/*
 * Fills a CRun from the synthetic run, copies each status record out of its run data and saves
 * them together as folder/stats, then writes plate read i as folder/read<i> with entry name
 * read<i>. Returns false at the first save or write that fails, and files already written stay.
 */
#include "analysis/tests/support/ServerRun.h"

#include "analysis/CRun.h"
#include "analysis/tests/support/SyntheticRun.h"
#include "core/CPR.h"
#include "core/HXCStat.h"
#include "core/RunData.h"
#include "platform/AtomicSave.h"

#include <memory>
#include <vector>

namespace kvrunkit {

bool writeServerRun(const SyntheticRun& run, const std::string& folder) {
    auto filled = std::make_unique<CRun>();
    run.fill(*filled);
    const RunData& data = filled->getRunData();
    std::vector<HXCStat> records;
    for (int32_t i = 0; i < data.getStatusCount(); ++i) {
        HXCStat record;
        data.getStatus(i, record);
        records.push_back(record);
    }
    if (!kvplat::saveFile(folder + "/stats", statusStreamBytes(records))) return false;
    for (int32_t i = 0; i < data.getPlateReadCount(); ++i) {
        const std::string entry = "read" + std::to_string(i);
        // writeFile reports success as 0; any other value ends the loop.
        if (data.getPlateRead(i).writeFile((folder + "/" + entry).c_str(), entry.c_str()) != 0) return false;
    }
    return true;
}

}  // namespace kvrunkit
