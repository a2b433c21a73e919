// The controller board's flash as the DSP firmware updater sees it: the
// packet commands "iu" (initiate), "pu" (program a block) and "cu" (final
// copy) added to a ScanBoard. Accepted packets answer the board's OK line
// ("***:4400", holding "00"); a rejection answers "*ER:4453", which holds no
// "00". Accepted "pu" blocks go into a flash map.
//
// The target also answers what the updater asks around a flash run: the
// serial numbers ("a#", "s#", "m#", "d#"), the system information string
// ("si"), the version ("ve?"), the parameter dump "du" (with the heading
// lines the updater places its section markers by) and the module records
// "mu", each dumped line being a command that sets the value again; "gd"
// (factory defaults), the modes "dn"/"df", the moves of the re-homing and
// the identify-lamp commands. "ru" reboots the board: it answers, is gone
// for a time (times the board's time scale) and comes back wiped, reporting
// the next version when a "cu" was accepted before.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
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

    // The identity the board keeps in its flash.
    struct Identity {
        std::string serials[4];  // a#, s#, m#, d#
        std::string systemInfo;
        std::vector<int> parameters;              // zp00 ... of the dump
        std::map<int, std::string> moduleRecords;  // mrNNNN:text
        bool operator==(const Identity&) const = default;
    };
    Identity identity();
    void setIdentity(const Identity& id);
    // The factory defaults "gd" restores.
    Identity factoryIdentity() const;
    // The version "ve?" reports, and the one it reports after a reboot that
    // follows an accepted "cu".
    void setVersion(const std::string& v);
    void setNextVersion(const std::string& v);
    std::string version();
    // How long the board is gone after "ru", before the time scale.
    static constexpr int kRebootMs = 6000;
    int reboots();
    // The lines "du" answers for the identity (without the status line).
    std::vector<std::string> dumpLines(const Identity& id) const;

private:
    std::mutex mutex_;
    Switches switches_;
    std::map<uint32_t, uint8_t> flash_;
    std::vector<std::pair<uint32_t, uint16_t>> blocks_;
    int iu_ = 0, pu_ = 0, cu_ = 0;
    uint32_t personality_ = 0x4400;
    Identity id_;
    std::string version_ = "13.00A";
    std::string nextVersion_;
    bool cuAccepted_ = false;
    int reboots_ = 0;
};

}  // namespace kvsim
