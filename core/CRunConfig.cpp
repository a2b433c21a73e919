#include "core/CRunConfig.h"

#include "communication/utilities/Logger.h"
#include "core/ContainerSave.h"
#include "core/CzvkFile.h"
#include "core/FileUtils.h"
#include "platform/Path.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

int CRunConfig::writeToContainer(CzvkFile& container) const
{
    try {
        if (protocol_.writeToContainer(container, kProtocolEntry) != 0)
            return 2;
        if (!container.writeEntry(kProtocolNameEntry, "NULL", 4, true))
            return 3;
        if (plate_.writeToContainer(container, kPlateEntry) != 0)
            return 4;
        if (!container.writeEntry(kPlateNameEntry, "NULL", 4, true))
            return 5;
        return 0;
    } catch (...) {
        return 1;
    }
}

int CRunConfig::saveFile(const char* path) const
{
    if (!path)
        return 1;
    CzvkFile container;
    // Read-write with small data in the directory; a master file is always
    // written anew, beside the old one, which it replaces only when whole.
    ContainerSave save(path);
    if (!save.open(container, DaziFile::kReadWrite | DaziFile::kSmallDataInDirectory))
        return 1;
    const int result = writeToContainer(container);
    if (result != 0) {
        save.abort(container);
        return result;
    }
    return save.commit(container) ? 0 : 1;
}

int CRunConfig::loadFile(CzvkFile& container)
{
    try {
        int result = protocol_.loadFromContainer(container);
        if (result != 0)
            return result;
        result = plate_.loadFromContainer(container);
        if (result != 0)
            return result;
        // Older plate formats carry the reaction volume; a protocol text
        // without a volume line takes it from them.
        if (plate_.hasVolume() && !protocol_.volumeWasRead()) {
            const float v = plate_.getVolume();
            // Truncated toward zero; a volume no integer holds becomes 0.
            const bool representable = v > -2147483648.0f && v < 2147483648.0f;
            protocol_.setVolume(representable ? static_cast<int32_t>(v) : 0);
        }
        return 0;
    } catch (int code) {
        return code;
    } catch (...) {
        LogDiagF("CRunConfig::loadFile(.):%s:%d:  caught unspecified exception.", __FILE__, __LINE__);
        return -1;
    }
}

namespace {

// The file as a text-mode read hands it on: CR LF becomes LF.
bool readTextFile(const char* path, std::string& text)
{
    // A master file is a regular file (never a device or a pipe). Only an
    // older text master file is read whole, and only under a cap; of a
    // container the first bytes tell enough.
    std::string bytes;
    FILE* f = kvplat::openRegularFile(path);
    if (!f)
        return false;
    char chunk[4096];
    size_t got = 0;
    const size_t magic = std::strlen(CRunConfig::kOldMagic);
    while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
        bytes.append(chunk, got);
        if (bytes.size() >= magic && bytes.compare(0, magic, CRunConfig::kOldMagic) != 0)
            break;
        if (bytes.size() > kMaxTextFile) {
            std::fclose(f);
            return false;
        }
    }
    std::fclose(f);
    text.clear();
    text.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i)
        if (!(bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n'))
            text += bytes[i];
    return true;
}

}  // namespace

int CRunConfig::loadPath(const char* path)
{
    if (!path)
        return 1;
    std::string text;
    if (!readTextFile(path, text))
        return 1;
    // The first line as a 500-character line buffer holds it; only the
    // exact line, its LF included, marks an older text master file.
    const std::string first = text.substr(0, std::min<size_t>(text.find('\n') + 1, 499));
    if (first == std::string(kOldMagic) + "\n")
        return loadOldTextFile(text);

    CzvkFile container;
    if (!container.open(path, DaziFile::kReadOnly, DaziFile::kRecordSize))
        return 1;
    const int result = loadFile(container);
    container.close();
    return result;
}

int CRunConfig::loadOldTextFile(const std::string& text)
{
    try {
        // Two lines passed over, then the plate and protocol paths.
        size_t at = 0;
        for (int i = 0; i < 2; ++i) {
            const size_t lf = text.find('\n', at);
            if (lf == std::string::npos)
                return 1;
            at = lf + 1;
        }
        char platePath[1001] = {0};
        char protocolPath[1001] = {0};
        int used = 0;
        if (std::sscanf(text.c_str() + at, "Plate: %1000[^\n]\n%n", platePath, &used) != 1 || used == 0)
            return 1;
        at += static_cast<size_t>(used);
        if (std::sscanf(text.c_str() + at, "Protocol: %1000[^\n]\n", protocolPath) != 1)
            return 1;
        if (platePath[0] == '\0' || protocolPath[0] == '\0')
            return 1;
        // The paths were written on the instruments' own systems.
        const int result = protocol_.loadFile(kvplat::nativePath(protocolPath).c_str());
        if (result != 0)
            return result;
        return plate_.loadFile(kvplat::nativePath(platePath).c_str());
    } catch (...) {
        return 1;
    }
}
