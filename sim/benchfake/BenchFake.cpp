/*
 * Installs the benchfake program into a folder under the server's name by copying the build's
 * binary whole and marking it executable (0755), and writes the script file it reads.
 */
#include "sim/benchfake/BenchFake.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/AtomicSave.h"
#include "platform/Path.h"
#include "platform/ProcessNames.h"

namespace kvsim {

bool installBenchFake(const std::string& binDir, const std::string& folder, std::string* error) {
    const std::string source = kvplat::joinPath(binDir, kBenchFakeProgram);
    const std::string target = kvplat::joinPath(folder, kvproc::kBenchrun);
    std::string bytes;
    // Reads the whole binary into memory; an open failure reports strerror, and a stream error
    // during reading reports "read failed".
    FILE* in = std::fopen(source.c_str(), "rb");
    if (!in) {
        if (error) *error = source + ": " + std::strerror(errno);
        return false;
    }
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, in)) > 0) bytes.append(buffer, n);
    const bool readOk = !std::ferror(in);
    std::fclose(in);
    if (!readOk) {
        if (error) *error = source + ": read failed";
        return false;
    }
    ::unlink(target.c_str());  // a link to the real server may stand there
    // A failed write and a failed chmod give the same message.
    if (!kvplat::saveFile(target, bytes) || ::chmod(target.c_str(), 0755) != 0) {
        if (error) *error = target + ": cannot be written";
        return false;
    }
    return true;
}

bool writeBenchFakeScript(const std::string& folder, const std::string& lines) {
    // Writes the text exactly as given, without checking the "key:value" form.
    return kvplat::saveFile(kvplat::joinPath(folder, "benchfake.script"), lines);
}

}  // namespace kvsim
