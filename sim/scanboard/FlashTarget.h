// The controller board's flash as the DSP firmware updater sees it: the
// packet commands "iu" (initiate), "pu" (program a block) and "cu" (final
// copy) added to a ScanBoard. Accepted packets answer the board's OK line
// ("***:4400", holding "00"); a rejection answers "*ER:4453", which holds no
// "00". Accepted "pu" blocks go into a flash map.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "sim/scanboard/ScanBoard.h"

namespace kvsim {

class FlashTarget {
public:
    // Installs the packet commands on the board; the target must outlive it.
    void install(ScanBoard& board);

    struct Switches {
        bool rejectIu = false;
        int rejectPu = 0;  // reject the k-th "pu" (from 1); 0: none
        bool rejectCu = false;
    };
    void setSwitches(const Switches& s);

    std::map<uint32_t, uint8_t> flash();
    int iuCount();
    int puCount();
    int cuCount();
    // The (address, count) of every "pu" received, in order.
    std::vector<std::pair<uint32_t, uint16_t>> blocks();

    static constexpr uint32_t kRejectCode = 0x4453;

private:
    std::mutex mutex_;
    Switches switches_;
    std::map<uint32_t, uint8_t> flash_;
    std::vector<std::pair<uint32_t, uint16_t>> blocks_;
    int iu_ = 0, pu_ = 0, cu_ = 0;
};

}  // namespace kvsim
