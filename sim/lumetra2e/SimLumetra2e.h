// The simulated Lumetra2e detector: a property-tree device (the device
// interface in local mode) serving the detector's tree, "KVX Device Tree 1.0"
// with its serial, the functions, "Execution Results" and "Files" (kept in a
// folder of the caller's), with a simulated cycler in the same process
// behind "Send HXC Msg".
//
// Functions: "Check Door" (K_INT32 door state), "External LED", "LED On",
// "LED Off", "Plate Read" (192 K_F32 values: channel 0 wells 0-95, then
// channel 1), "Read PMT" (the sample count of K_F32 values), "Read 5V Ref
// Voltage" (K_INT32 millivolts), "Send HXC Msg" (the cycler's answer as
// K_STRING when a reply is wanted; a line the cycler leaves unanswered is a
// time-out, whatever the time-out, 0 s being its shortest wait), "Reboot".
//
// The files folder starts with an empty calibration list "hashes" when it
// holds none.
//
// Plate values: from the plate model when one is given (its signal in volts
// for the cycles the cycler completed and its block temperature; the wells
// row by row, twelve to a row), else the fixed pattern
// 1000 x (channel + 1) + well.
//
// Switches, read from the switch file before every function (one "key value"
// a line, '#' starts a comment):
//   door 1        the door is open
//   short N       "Plate Read" answers only N values (at least 1: the link
//                 carries no empty result list)
//   relayfail 1   "Send HXC Msg" fails (the cycler link is down); with a
//                 keyword in place of 1 ("PROCEED") only for lines that
//                 begin with it (case ignored)
//   garble 1      "Plate Read" answers 8-byte values (K_F64), which the
//                 host cannot take
//   drop 1        the next function call drops the connection: the process
//                 ends at once
// Every relayed line is appended to the relay log as
//   "<time-out seconds> <reply flag> <line>" LF.
//
// On "usb;<n>" the device is served on the simulated USB bus (Lt2eUsbPort):
// a board registered under the detector's interface class, which must come
// out as device n of the class; the device itself serves its link on a
// loopback port behind the board.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "communication/ExternalInterface/PropertyDI.h"
#include "sim/cycler/SimCycler.h"
#include "sim/scanboard/PlateModel.h"

namespace kvsim {

class Lt2eUsbPort;

struct Lt2eOptions {
    std::string connection;      // "ip;<127.0.0.1:55000", "ipc;..." or "usb;<n>"
    std::string filesFolder;     // where the device's files are kept
    std::string switchFile;      // empty: no switches
    std::string relayLog;        // empty: not logged
    std::string plateModel;      // empty: the fixed pattern
    std::string serial = "LT2E-0007";
    std::string version = "2.1.0";
    SimCyclerOptions cycler;
};

struct Lt2eSwitches {
    bool doorOpen = false;
    int shortCount = -1;  // -1: all 192
    bool relayFail = false;
    std::string relayFailKeyword;  // empty: every line (with relayFail)
    bool garble = false;
    bool drop = false;
};

class SimLumetra2e {
public:
    explicit SimLumetra2e(Lt2eOptions options);
    ~SimLumetra2e();

    // Builds the tree and opens the device on the connection; false with
    // the device's error text.
    bool start(std::string* error);

    SimCycler& cycler() { return *cycler_; }
    PropertyDI* device() { return device_.get(); }
    const Lt2eOptions& options() const { return options_; }

    // The switches as the switch file says now.
    Lt2eSwitches switches();
    void logRelay(int timeout, bool reply, const std::string& line);
    // The 192 plate values.
    std::vector<float> plateValues();

    // The instance the device functions act on (one per process).
    static SimLumetra2e* current();

private:
    bool openDevice(const std::string& connection, const std::string& treeFile, std::string* error);
    bool startUsb(const std::string& treeFile, std::string* error);

    Lt2eOptions options_;
    std::unique_ptr<SimCycler> cycler_;
    std::unique_ptr<PropertyDI> device_;
    std::unique_ptr<Lt2eUsbPort> usb_;
    PlateModel model_;
    bool haveModel_ = false;
    std::mutex logLock_;
};

}  // namespace kvsim
