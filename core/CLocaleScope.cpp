#include "core/CLocaleScope.h"

namespace {

locale_t cLocale()
{
    // Made once and kept for the life of the process.
    static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return loc;
}

}  // namespace

CLocaleScope::CLocaleScope()
    : previous_(static_cast<locale_t>(0))
{
    locale_t c = cLocale();
    if (c != static_cast<locale_t>(0))
        previous_ = uselocale(c);
}

CLocaleScope::~CLocaleScope()
{
    if (previous_ != static_cast<locale_t>(0))
        uselocale(previous_);
}
