// Fuzzes the readers of the core's text files: protocols, plates, option
// maps and older text master files, from a regular file as they are loaded.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "core/CProtocol.h"
#include "core/CRunConfig.h"
#include "core/OptionMap.h"
#include "core/PlateSet.h"
#include "testkit/FuzzFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = kvfuzz::scratchPath("text");
    kvfuzz::writeBytes(path, data, size);
    {
        CProtocol protocol;
        if (protocol.loadFile(path.c_str()) == 0) (void)protocol.toText();
    }
    {
        PlateSet plate;
        if (plate.loadFile(path.c_str()) == 0) (void)plate.toText();
    }
    {
        OptionMap options;
        options.loadFile(path.c_str(), true);
        std::string text;
        options.toText(text);
    }
    {
        // As the first line of an older master file names its files, the
        // bytes name this file itself as plate and protocol.
        const std::string master = kvfuzz::scratchPath("master");
        const std::string text = "zvk Run File v0.1a\r\nx\r\nPlate: " + path + "\r\nProtocol: " + path + "\r\n";
        kvfuzz::writeBytes(master, reinterpret_cast<const uint8_t*>(text.data()), text.size());
        CRunConfig config;
        config.loadPath(master.c_str());
        std::remove(master.c_str());
        CRunConfig direct;
        direct.loadPath(path.c_str());
    }
    std::remove(path.c_str());
    return 0;
}
