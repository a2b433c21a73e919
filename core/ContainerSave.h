// Saves that build a container file anew (master files, data files,
// plate-read files, dye calibrations): the container is written into the
// temporary file of an atomic save and only then takes the target's name,
// so a failure or a crash anywhere leaves the previous file as it was.
#pragma once

#include <cstdint>
#include <string>

#include "platform/AtomicSave.h"

class CzvkFile;

class ContainerSave {
public:
    explicit ContainerSave(const char* path);

    // Opens the container on the temporary file; `mode` is the open mode the
    // save asks for, the new-file bit is added.
    bool open(CzvkFile& container, uint8_t mode);
    // Closes the container (its final directory write) and, when that and
    // every write before succeeded, puts the new file in place.
    bool commit(CzvkFile& container);
    // Gives the save up: the container is closed, the target stays.
    void abort(CzvkFile& container);

    const std::string& error() const { return save_.error(); }

private:
    kvplat::AtomicSave save_;
};
