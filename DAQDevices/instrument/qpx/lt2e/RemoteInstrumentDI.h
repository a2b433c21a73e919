// A property-tree device reached over a link that runs functions for the
// instrument server: the device interface plus the device's "Execution
// Results" node, found when the link opens.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "communication/ExternalInterface/KVX_PM_PTDI.h"

class RemoteInstrumentDI : public KVX_PM_PTDI {
public:
    RemoteInstrumentDI() = default;
    ~RemoteInstrumentDI() override = default;

    using KVX_PM_PTDI::Open;
    // The interface's open; then the device's "Execution Results" node must
    // be there (else an error is recorded and the open fails).
    int Open(const Options& options) override;

    // The results node (null until connected).
    PropTreeNode* results() const { return results_; }

protected:
    // One argument value of a function call: the bytes of the value.
    struct Argument {
        std::vector<uint8_t> bytes;
        static Argument u16(uint16_t v);
        static Argument u32(uint32_t v);
        static Argument text(const char* s);
    };

    // Runs the device function `name` with the arguments in its first record.
    // On success the results are copied into `out` (one entry per result:
    // the bytes of its first value). Missing node, missing arguments or a
    // missing result record an error with `unit` and the line and fail.
    bool runFunction(const char* name, const std::vector<Argument>& args,
                     std::vector<std::vector<uint8_t>>* out, const char* unit, int line);

    PropTreeNode* results_ = nullptr;
};
