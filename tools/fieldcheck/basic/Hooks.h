// Puts this folder's procedures into the context's hooks: the current
// table's conversions and the switch check (used by the hardware layer's
// current set-up and current reading) and the system-kind determination
// (run by the system-check window). The program does this once, before any
// window loads.
#pragma once

namespace fieldcheck {

class FieldCheck;

void installBasicHooks(FieldCheck& fc);

}  // namespace fieldcheck
