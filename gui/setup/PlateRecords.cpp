/*
 * Maps the editor's numeric contents kinds and set types to the words shown in the grids; an
 * unlisted kind gives "" and an unlisted type gives "Unknown".
 */
#include "gui/setup/PlateRecords.h"

const char* contentsWord(int32_t kind)
{
    switch (kind) {
    case 0:
        return "Empty";
    case 1:
        return "Blank";
    case 2:
        return "Sample";
    case 3:
        return "Standard";
    case 4:
        return "Passive Ref";
    default:
        return "";
    }
}

const char* setTypeWord(int32_t type)
{
    switch (type) {
    case SetReplicate:
        return "Replicate";
    case SetCalibrator:
        return "Calibrator";
    default:
        return "Unknown";
    }
}
