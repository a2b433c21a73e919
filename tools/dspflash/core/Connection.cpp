/*
 * Reads the parts of a connection string. The kind comes from the first listed media name found
 * anywhere in the text, and the instance from the trimmed decimal after the second comma.
 * chooseConnectionString decides between the caller's string and the one stored in the registry,
 * and creates the key with the default string when it is missing.
 */
#include "tools/dspflash/core/Connection.h"

#include "platform/Registry.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace dspflash {

int connectionKind(const std::string& connection) {
    static const struct {
        const char* media;
        int kind;
    } table[] = {
        {"HARWICK_BM_USB", 4}, {"TESSEL_USB", 3}, {"SERIALM_9600_8N1", 0}, {"SERIALM_57600_8N1", 1},
    };
    // The search is by substring in table order, so the first row whose media occurs anywhere
    // wins; "KV,TESSEL_USB,2" gives 3.
    for (const auto& row : table)
        if (connection.find(row.media) != std::string::npos) return row.kind;
    // Text that matches no row falls back to kind 0, the same as the 9600 serial entry.
    return 0;
}

bool connectionInstance(const std::string& connection, int& instance) {
    std::string rest = connection;
    std::size_t first = connection.find(',');
    if (first != std::string::npos) {
        std::size_t second = connection.find(',', first + 1);
        // With fewer than two commas the whole string is parsed, so "7" alone gives 7, but "KV,7"
        // fails the digit check below.
        if (second != std::string::npos) rest = connection.substr(second + 1);
    }
    const char* blanks = " \t\r\n";
    std::size_t b = rest.find_first_not_of(blanks);
    if (b == std::string::npos) return false;
    std::size_t e = rest.find_last_not_of(blanks);
    rest = rest.substr(b, e - b + 1);
    // One leading sign is allowed. A lone sign is rejected by the next check, and every later
    // character must be a digit, so " 12 " passes but "1 2" and "0x1" fail.
    std::size_t i = (rest[0] == '-' || rest[0] == '+') ? 1 : 0;
    if (i == rest.size()) return false;
    for (std::size_t k = i; k < rest.size(); ++k)
        if (rest[k] < '0' || rest[k] > '9') return false;
    errno = 0;
    long v = std::strtol(rest.c_str(), nullptr, 10);
    // strtol sets errno on overflow, and the range test also rejects values that fit a long but
    // not an int.
    if (errno != 0 || v < INT_MIN || v > INT_MAX) return false;
    instance = static_cast<int>(v);
    return true;
}

std::string chooseConnectionString(const std::string& start, const std::string& registryKey) {
    // A start string of five or more characters wins without touching the registry; a shorter one,
    // including an empty one, falls back to the registry.
    if (start.size() > 4) return start;
    const std::string path = registryKey + "\\Communications";
    kvplat::RegKey key;
    if (!key.open(kvplat::RegRoot::LocalMachine, path)) {
        // When the key can be neither opened nor created the result is empty, which
        // connectionInstance rejects.
        if (!key.create(kvplat::RegRoot::LocalMachine, path)) return std::string();
        key.writeString("Vireo4ConnectionString", kDefaultConnectionString);
    }
    std::string text;
    // A failed read gives empty text; right after creating the key this reads back the default
    // just written.
    if (!key.readString("Vireo4ConnectionString", text)) text.clear();
    return text;
}

}  // namespace dspflash
