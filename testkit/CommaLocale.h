// A locale whose decimal point is a comma, for tests that show numbers are
// written and read in the C locale whatever the environment says.
#pragma once

#include <string>

namespace kvtest {

// Made with localedef in the folder and switched on for the whole process for
// the object's lifetime. ok() is false where the system cannot make locales.
class CommaLocale {
public:
    explicit CommaLocale(const std::string& folder);
    ~CommaLocale();
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;
    bool ok() const { return ok_; }

private:
    bool ok_ = false;
};

}  // namespace kvtest
