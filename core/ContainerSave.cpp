/*
 * Wraps an atomic save around a container file: open points the container at the save's temporary
 * file, commit closes it and puts the file in place, and abort closes it and drops the save. Calls
 * go open first, then either commit or abort.
 */
#include "core/ContainerSave.h"

#include "communication/utilities/Logger.h"
#include "core/CzvkFile.h"

// A null path becomes an empty string; any problem the save has is seen through ok() in open.
ContainerSave::ContainerSave(const char* path) : save_(path ? path : "") {}

bool ContainerSave::open(CzvkFile& container, uint8_t mode) {
    if (!save_.ok()) {
        LogDiagF("ContainerSave: %s", save_.error().c_str());
        return false;
    }
    // The temporary file is always created fresh, so kNew is added and kMustExist removed from the
    // asked mode.
    const uint8_t fresh = static_cast<uint8_t>((mode | DaziFile::kNew) & ~DaziFile::kMustExist);
    if (!container.open(save_.tempPath().c_str(), fresh, DaziFile::kRecordSize)) {
        // A failed open gives the save up at once.
        save_.abort();
        return false;
    }
    return true;
}

bool ContainerSave::commit(CzvkFile& container) {
    // The close comes first, because its final directory write must succeed before the file may
    // take the target's name.
    const bool closed = container.close();
    if (!closed) {
        save_.abort();
        return false;
    }
    // When the commit fails, the container is already closed and only the error is logged.
    if (!save_.commit()) {
        LogDiagF("ContainerSave: %s", save_.error().c_str());
        return false;
    }
    return true;
}

void ContainerSave::abort(CzvkFile& container) {
    container.close();
    save_.abort();
}
