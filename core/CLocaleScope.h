// Numbers in the system's files are written and read in the C locale,
// whatever locale the program runs in. A scope object switches the calling
// thread to the C locale and back.
#pragma once

#include <locale.h>

class CLocaleScope {
public:
    CLocaleScope();
    ~CLocaleScope();
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    locale_t previous_;
};
