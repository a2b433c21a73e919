// The master view's texts, without windows: the protocol's values (plate
// reads, melting curves, duration, lid and temperature control), the file
// drop-downs' lists of every user's files, the names the drop-downs show
// for the documents of the slot, the proposals of the save dialogs, the run
// time of shown data and the instrument label of a data file's run.
#pragma once

#include "gui/app/SlotTable.h"

#include <cstdint>
#include <string>
#include <vector>

class CProtocol;
class OptionMap;

// How often the protocol reads the plate and runs a melting curve, goto
// loops unrolled. The walk stops after kMaxProfilePoints passes (a protocol
// read from a file may carry any loop count); `bounded` tells it did.
struct ProtocolCounts {
    int plateReads = 0;
    int meltCurves = 0;
    bool bounded = false;
};
ProtocolCounts CountProtocolReads(const CProtocol& protocol);

// "%02i:%02i:%02i" of a duration in seconds; a negative one is 0.
std::string DurationText(int seconds);
// Control mode 0 "Sample Calculation", any other "Block Calculation".
std::string ControlModeText(int mode);
// Lid mode 1 "Constant %dC\nShutoff < %dC", 2 "Tracking ...", else "Off".
std::string LidModeText(int mode, float temperature, float shutoff);

// The heading of a user's group in a file drop-down.
std::string GroupHeading(const std::string& user);
// The file drop-down when it opens: `selected` first (left out when empty),
// then a group per user, the current user's first, then the others in the
// order given (the current one skipped). A group lists the files of the
// kind's folder below the user's folder with the kind's extension, or with
// `dataFiles` the "*.tad" and then the "*.tad2" files of "Data".
std::vector<std::string> FileDropDownItems(const std::string& selected, const std::string& usersFolder,
                                           const std::string& currentUser, const std::vector<std::string>& users,
                                           int32_t kind, bool dataFiles);
// The user a file item belongs to: the nearest heading above it with every
// "-" removed; "" for item 0 (when `hasSelected`), a heading or no group.
bool IsGroupHeading(const std::string& item);
std::string GroupOfItem(const std::vector<std::string>& items, int index);
// The path a chosen file item opens: usersFolder/group/folder/item.
std::string FileItemPath(const std::string& usersFolder, const std::string& group, int32_t kind, bool dataFiles,
                         const std::string& item);

// The name a drop-down shows for the slot's document of `kind` (3 master,
// 1 plate, 2 protocol) and its tooltip path.
struct DropDownName {
    std::string name;
    std::string path;
};
DropDownName DocumentDropDownName(int32_t kind, const DocRecord& record, const std::string& appFolder);

// The save dialog's proposal: name without folder and extension, and the
// folder (empty: none).
struct SaveProposal {
    std::string name;
    std::string folder;
};
SaveProposal SaveProposalFor(int32_t kind, const DocRecord& record, const std::string& appFolder);

// "Run Time: " text of a run time stamp ("%4d%02d%02d:%02d%02d%02d"): local
// long date, comma, time; "unknown" in any case stays as it is; a text that
// cannot be read gives "".
std::string RunTimeText(const std::string& stamp);
// The details label of a slot that shows data.
std::string InstrumentDetailsText(const OptionMap& machineInfo, const std::string& stamp);
// The instrument label of the run's machine information: N or "N: unit"
// (N the "NickName", else "MachType"); "Lumetra2" and "Lumetra" alone.
std::string DataInstrumentLabel(const OptionMap& machineInfo, std::string* nickOut = nullptr);
