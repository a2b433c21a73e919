// The analysed run in the three controls, driven as the main GUI drives
// them: libcurvex.so and libwellmap.so register themselves in the rig's
// registry (KV_REGISTRY_DIR), the algorithms control, the graph control and
// the plate control are created by ProgID through the control framework
// and called by dispatch id only. The algorithms control's well sets are
// filled from the run's curves; the graphs are added with the handles of
// GetActiveSetDataPointer; the amplification graph, the melting graph and
// the plate coloured by C(t) are printed through PrintTo into PNG files.
//
// Needs a QApplication (the offscreen platform will do) on the calling
// thread.
#pragma once

#include <cstdint>
#include <string>

#include "tools/runrig/RigRun.h"

namespace kvrunrig {

struct ControlPictures {
    std::string amplification, melting, plate;  // the PNG files written
};

// `binDir` holds the two control libraries; the pictures are written as
// "<prefix>demo-amplification.png", "<prefix>demo-melting.png" and
// "<prefix>demo-plate.png", names no picture of LM's views takes.
// False with a reason when a library, a control or a call fails.
bool showInControls(const std::string& binDir, const RigResult& result, const std::string& prefix,
                    ControlPictures& pictures, std::string* error);

// The colours (0x00BBGGRR): a plate row's curves, and a well's C(t) on the
// plate from red (first cycle) to blue (last cycle); grey without C(t).
uint32_t rowColour(int row);
uint32_t ctColour(double ct, int cycles);

}  // namespace kvrunrig
