#include "platform/Path.h"

#include "platform/Settings.h"

namespace kvplat {

std::string nativePath(const std::string& path) {
    std::string out = path;
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

std::string joinPath(const std::string& folder, const std::string& name) {
    std::string a = nativePath(folder);
    std::string b = nativePath(name);
    if (a.empty()) return b;
    if (b.empty()) return a;
    while (a.size() > 1 && a.back() == '/') a.pop_back();
    size_t skip = 0;
    while (skip < b.size() && b[skip] == '/') ++skip;
    if (a == "/") return a + b.substr(skip);
    return a + "/" + b.substr(skip);
}

std::string appPath(const std::string& name) { return joinPath(appDir(), name); }

std::string lastComponent(const std::string& path) {
    size_t pos = path.find_last_of("/\\");
    return pos == std::string::npos ? path : path.substr(pos + 1);
}

}  // namespace kvplat
