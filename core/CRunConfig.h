// The set-up of one run: its plate and its protocol. Stored on its own as a
// master file (a container holding the protocol and plate texts) and as the
// same four entries inside every data file.
#pragma once

#include "core/CProtocol.h"
#include "core/PlateSet.h"

#include <string>

class CzvkFile;

class CRunConfig {
public:
    // The entries of a master file, in the order they are written.
    static constexpr const char* kProtocolEntry = "prot0:source";
    static constexpr const char* kProtocolNameEntry = "prot0:filename";
    static constexpr const char* kPlateEntry = "plate0:source";
    static constexpr const char* kPlateNameEntry = "plate0:filename";
    // First line of the older text master files.
    static constexpr const char* kOldMagic = "zvk Run File v0.1a";

    CRunConfig() = default;
    CRunConfig(const CRunConfig&) = default;
    CRunConfig& operator=(const CRunConfig&) = default;
    virtual ~CRunConfig() = default;

    PlateSet& plate() { return plate_; }
    const PlateSet& plate() const { return plate_; }
    CProtocol& protocol() { return protocol_; }
    const CProtocol& protocol() const { return protocol_; }

    // Writes the four entries into an open container: 0; 2 to 5 for the
    // entry that failed (in table order), 1 for any other failure.
    int writeToContainer(CzvkFile& container) const;
    // Creates (or replaces) a master file: writeToContainer's result, 1
    // when the container cannot be opened.
    int saveFile(const char* path) const;
    // Reads protocol and plate from an open container: 0 or the first
    // failing reader's code; -1 for an unexpected failure.
    int loadFile(CzvkFile& container);
    // Loads a master file of either kind (container, or the older text
    // file naming a plate file and a protocol file): 0 or a failure code.
    int loadPath(const char* path);

private:
    int loadOldTextFile(const std::string& text);

    PlateSet plate_;
    CProtocol protocol_;
};
