#include "tools/fieldcheck/hw/Card.h"

namespace fieldcheck {

std::unique_ptr<DaqCard> openCard() { return missingCard(); }

}  // namespace fieldcheck
