// What answers on an open connection: cyclers (by their "*IDN?" vendor
// field, per unit and bay), detectors (by their reply codes) and anything
// else, filed in the device table and the findings tree.
#include "tools/unitscout/core/ScanText.h"
#include "tools/unitscout/core/TMainScanner.h"

#include <cerrno>
#include <cstdlib>

namespace unitscout {

namespace {

// Expects text that is already upper-cased; true when either maker word appears anywhere, with or
// without a following comma.
bool isMakerReply(const std::string& upper) {
    return Contains(upper, "KV RESEARCH") || Contains(upper, "VANTORIX LABORATORIES");
}

// The text after comma number `n` (counted from `from`, the first comma
// being 1) up to the next comma or the end; empty when there are fewer
// commas.
std::string fieldAfterComma(const std::string& text, size_t from, int n) {
    // Example: for "KV RESEARCH,MODEL,SN123,V1.2" from 0 with n 2, the commas at 11 and 17 are
    // passed, so the field starts at 18 and stops before the comma at 23, giving "SN123"; n 3
    // gives "V1.2".
    size_t at = from;
    for (int i = 0; i < n; ++i) {
        at = text.find(',', at);
        if (at == std::string::npos) return std::string();
        ++at;
    }
    const size_t end = text.find(',', at);
    return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// The decimal text of the integer that stands at the serial's third
// character (0 when none does, also for serials shorter than three).
std::string orbelDigits(const std::string& serial) {
    // Example: "AB00123" parses from "00123" and gives "123"; "N/A" gives "0" because no digit
    // stands at its third character.
    if (serial.size() < 3) return "0";
    const char* s = serial.c_str() + 2;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(s, &end, 10);
    if (end == s || errno != 0) return "0";
    return std::to_string(v);
}

}  // namespace

// The stages run in order: maker instruments, optical detectors, the configured other queries,
// then unknown. `found` stops later stages only while ShowDups is unchecked, so with ShowDups one
// connection can be filed by several stages.
void TMainScanner::IdentifyConnection(const std::string& cs) {
    bool found = false;
    std::string reply;
    if (KVInstrument.Checked || KVOpticalInstrument.Checked) {
        FollowUpQuery = false;
        reply = QueryDevice(cs, "*IDN?");
        FollowUpQuery = true;
    }
    if (isMakerReply(Upper(reply)) && KVInstrument.Checked) {
        SearchUnits(reply, cs);
        if (!ShowDups.Checked) found = true;
    }
    if (KVOpticalInstrument.Checked && !found &&
        (Contains(reply, "*EC:") || Contains(reply, "QPX") || Contains(reply, "***"))) {
        // The bay-255 call files the reply first. DeviceCount, read between the calls, shows
        // whether the bay-0 call added a record; when it did not, the reply is tried through the
        // optical queries.
        IdentifyDevice(reply, cs, 0, 255);
        const int n = DeviceCount;
        IdentifyDevice(reply, cs, 0, 0);
        if (DeviceCount == n) IdentifyOpticalDevice(reply, cs, 0, 0);
        if (!ShowDups.Checked) found = true;
    }
    if (OtherSearch.Checked) {
        for (const std::string& line : Settings.OtherSearchQueries) {
            if (found) break;
            if (line.empty()) continue;
            // This overwrites `reply`, so the unknown check below sees the last reply from these
            // queries, even an empty one, rather than the *IDN? reply.
            reply = QueryDevice(cs, line);
            if (!reply.empty()) {
                AddOtherDevice(reply, line, cs);
                if (!ShowDups.Checked) found = true;
            }
        }
    }
    if (UnknownSearch.Checked && !found && !reply.empty()) {
        AddUnknownDevice(reply, cs);
        found = true;
    }
    if (!found) {
        if (Contains(cs, "USB")) {
            WriteLogFile("Error", "unitscout: USB port opened but no device was detected. Connection String -> " + cs);
            if (UnknownSearch.Checked) AddUnknownDevice("USB PORT OPENED BUT NOT DEVICE FOUND", cs);
        }
        if (Contains(cs, "GPIB")) {
            WriteLogFile("Error", "unitscout: GPIB port opened but no device was detected. Connection String -> " + cs);
            if (UnknownSearch.Checked) AddUnknownDevice("GPIB PORT OPENED BUT NOT DEVICE FOUND", cs);
        }
    }
}

// Without Tessel search, the device is searched as unit 0. With it, units 1 to 4 are selected in
// turn with "UNITn" and a Wait(100) before each is searched. The two UNIT1 commands at the end
// make unit 1 the last selection sent.
void TMainScanner::SearchUnits(const std::string& reply, const std::string& cs) {
    if (!TesselSearch.Checked) {
        SearchMultiBay(reply, cs, 0);
        return;
    }
    for (int n = 1; n <= 4; ++n) {
        QueryDevice(cs, "UNIT" + std::to_string(n));
        Wait(100);
        SearchMultiBay(reply, cs, n);
    }
    for (int i = 0; i < 2; ++i) {
        QueryDevice(cs, "UNIT1");
        Wait(100);
    }
}

// Without multibay search, the unit is identified as bay 0. Otherwise bay 1 is selected and
// identified, and an instrument that does not echo "1,A" is treated as single-bay. Bays 2 to 4
// follow while each echoes "<n>,A". When the loop runs through, bay 1 is identified once more.
void TMainScanner::SearchMultiBay(const std::string& reply, const std::string& cs, int unit) {
    if (!MultibaySearch.Checked) {
        IdentifyDevice(reply, cs, unit, 0);
        return;
    }
    std::string r = QueryDevice(cs, "BLOCK 1,A;BLOCK?");
    IdentifyDevice(reply, cs, unit, 1);
    if (!Contains(r, "1,A")) return;
    for (int n = 2; n <= 4; ++n) {
        const std::string bay = std::to_string(n);
        r = QueryDevice(cs, "BLOCK " + bay + ",A;BLOCK?");
        if (!Contains(r, bay + ",A")) return;
        // Unit 255 only clears LastReply, so the next bay's reply, which may read exactly like the
        // previous bay's, is not dropped as a duplicate.
        IdentifyDevice(std::string(), std::string(), 255, 0);
        IdentifyDevice(reply, cs, unit, n);
    }
    IdentifyDevice(reply, cs, unit, 1);
}

void TMainScanner::IdentifyDevice(std::string reply, const std::string& cs, int unit, int bay) {
    // With a unit selected, *IDN? is asked again, because the reply passed in was taken before the
    // selection.
    if (unit >= 1) reply = QueryDevice(cs, "*IDN?");
    if (unit == 255) {
        LastReply.clear();
        return;
    }
    if (reply == LastReply) {
        StatusLine = "Duplicate Device on [" + cs + "] @ UNIT#" + std::to_string(unit);
        return;
    }
    LastReply = reply;
    StatusLine = "Building Branch for: " + reply;
    const std::string up = Upper(reply);
    if (!isMakerReply(up)) return;
    // A reply that names KV RESEARCH without its comma, and does not name VANTORIX LABORATORIES,
    // goes only to the optical path, and only when it carries "*EC:".
    if (!Contains(up, "KV RESEARCH,") && !Contains(up, "VANTORIX LABORATORIES")) {
        if (Contains(reply, "*EC:")) IdentifyOpticalDevice(reply, cs, unit, bay);
        return;
    }
    const size_t vendor = Contains(up, "KV RESEARCH") ? up.find("KV RESEARCH,") : up.find("VANTORIX LABORATORIES,");
    // A vendor word without its field comma gives no fields to count.
    if (vendor == std::string::npos) return;
    // The instrument keeps the reply's own case, while the serial and version are cut from the
    // upper-cased text.
    const std::string instrument = SecondField(reply);
    std::string serial = fieldAfterComma(up, vendor, 2);
    FollowUpQuery = false;
    // BASESN? replaces the serial unless its answer is empty or holds "*"; likewise software?
    // replaces the version when its answer has at least two characters.
    if (FullSNQuery.Checked) {
        const std::string r = Trim(QueryDevice(cs, "BASESN?"));
        if (!r.empty() && !Contains(r, "*")) serial = r;
    }
    serial = Trim(serial);
    std::string version = fieldAfterComma(up, vendor, 3);
    std::string r = CleanReply(QueryDevice(cs, "software?"));
    if (r.size() >= 2) version = r;
    std::string orbelSerial;
    if (FullSNQuery.Checked) {
        r = CleanReply(QueryDevice(cs, "ORBELSN?"));
        if (r.size() >= 2) orbelSerial = r;
    }
    // ASN? is asked when ORBELSN? was not asked or gave fewer than two characters. A result
    // holding "*" or shorter than two characters is stored as "N/A".
    if (orbelSerial.empty()) orbelSerial = CleanReply(QueryDevice(cs, "ASN?"));
    if (Contains(orbelSerial, "*") || orbelSerial.size() < 2) orbelSerial = "N/A";
    std::string orbelType = CleanReply(QueryDevice(cs, "ORBELID?"));
    // An empty ORBELID? answer is asked once more between the two TESTMODE commands, and "N/A" is
    // stored if that answer is empty too.
    if (orbelType.empty()) {
        QueryDevice(cs, "TESTMODE 4620");
        orbelType = CleanReply(QueryDevice(cs, "ORBELID?"));
        QueryDevice(cs, "TESTMODE 4619");
        if (orbelType.empty()) orbelType = "N/A";
    }
    FollowUpQuery = true;
    AddFindingToTree("KV INSTRUMENTS", reply, instrument, orbelSerial, orbelType, serial, version, cs, unit, bay);
}

// Optical detectors are asked "in", "s#?", "a#?" and "ve?" in that order. A field stays "UNKNOWN"
// when its query answers nothing, and the Orbel type is always "UNKNOWN".
void TMainScanner::IdentifyOpticalDevice(const std::string& reply, const std::string& cs, int unit, int bay) {
    StatusLine = "Building Branch for: " + reply + "(Optical Instrument)";
    std::string instrument = "UNKNOWN", orbelSerial = "UNKNOWN", serial = "UNKNOWN", identification;
    FollowUpQuery = false;
    std::string r = QueryDevice(cs, "in");
    if (!r.empty()) {
        instrument = r.substr(0, r.find(',')) + " ";
        identification = r;
    }
    FlushInput(cs);
    r = QueryDevice(cs, "s#?");
    // Takes the text after the first colon, so "SN:1234" gives "1234"; an answer without a colon
    // gives an empty field.
    if (!r.empty()) serial = r.find(':') == std::string::npos ? std::string() : r.substr(r.find(':') + 1);
    r = QueryDevice(cs, "a#?");
    if (!r.empty()) orbelSerial = r.find(':') == std::string::npos ? std::string() : r.substr(r.find(':') + 1);
    const std::string version = QueryDevice(cs, "ve?");
    AddFindingToTree("KV OPTICAL INSTRUMENTS", identification, instrument, orbelSerial, "UNKNOWN", serial, version, cs,
                     unit, bay);
}

// The label uses UnknownCount before it is raised, so each call gets the next number even when
// filing drops the finding.
void TMainScanner::AddUnknownDevice(const std::string& reply, const std::string& cs) {
    AddFindingToTree("UNKNOWN DEVICE", reply, "Unknown Device #" + std::to_string(UnknownCount), "UNKNOWN", "UNKNOWN",
                     "UNKNOWN", "UNKNOWN", cs, 0, 0);
    ++UnknownCount;
}

void TMainScanner::AddOtherDevice(const std::string& reply, const std::string& query, const std::string& cs) {
    AddFindingToTree("OTHER DEVICE", reply, "Other Device #" + std::to_string(OtherCount) + " From:'" + query + "'",
                     "UNKNOWN", "UNKNOWN", "UNKNOWN", "UNKNOWN", cs, 0, 0);
    ++OtherCount;
}

void TMainScanner::AddRootNode(const std::string& type) {
    for (const TreeNode& n : Tree)
        if (n.Text == type) return;
    Tree.push_back(TreeNode{type, {}});
}

// A finding is a duplicate when any root or child text contains its label, or when a stored record
// (slot 0 included) matches its instrument, serial, Orbel serial, unit and bay; ShowDups overrides
// both checks. A missing root is created and the whole call repeated once, and the repeat then
// finds it.
void TMainScanner::AddFindingToTree(const std::string& type, const std::string& reply, const std::string& instrument,
                                    const std::string& orbelSerial, const std::string& orbelType,
                                    const std::string& serial, const std::string& version, std::string cs, int unit,
                                    int bay) {
    // Example: unit 2, bay 3 and "GPIB0::5" give "GPIB0::5, UNIT#2,3". Strings that already carry
    // "UNIT#", such as those restored from the findings file, are left as they are.
    if ((unit > 0 || bay > 0) && !Contains(cs, "UNIT#"))
        cs += ", UNIT#" + std::to_string(unit) + "," + std::to_string(bay);
    const std::string label =
        instrument + " [" + cs + "] , Serial Number -> " + serial + ", Orbel -> " + orbelSerial;
    TreeNode* parent = nullptr;
    bool duplicate = false;
    for (TreeNode& n : Tree) {
        if (n.Text == type) parent = &n;
        if (Contains(n.Text, label)) duplicate = true;
        for (const std::string& c : n.Children)
            if (Contains(c, label)) duplicate = true;
    }
    for (int i = 0; i <= DeviceCount && i < kDeviceTableSize; ++i) {
        const DeviceRecord& e = Devices[static_cast<size_t>(i)];
        if (e.TypeOfInstrument == instrument && e.DeviceSerialNumber == serial && e.OrbelSerialNumber == orbelSerial &&
            e.Unit == unit && e.Bay == bay) {
            duplicate = true;
            StatusLine = "Branch already existed";
        }
    }
    if (ShowDups.Checked) duplicate = false;
    std::string associated = "UNKNOWN";
    // Runs only for new findings whose Orbel type is neither marker. A stored record matches by an
    // equal Orbel serial, or when its serial appears inside this finding's digits, with those
    // digits compared as text against "0" and "999999". The first match becomes this finding's
    // associate. A match of another instrument type replaces it, and the last such match wins.
    if (!duplicate && !Contains(orbelType, "Rev1 Orbel Type") && !Contains(orbelType, "N/A")) {
        const std::string digits = orbelDigits(orbelSerial);
        for (int i = 0; i <= DeviceCount && i < kDeviceTableSize; ++i) {
            DeviceRecord& e = Devices[static_cast<size_t>(i)];
            const bool both = !orbelSerial.empty() && !e.OrbelSerialNumber.empty();
            const bool same = both && orbelSerial == e.OrbelSerialNumber;
            const bool contained = both && digits > "0" && digits < "999999" && Contains(digits, e.OrbelSerialNumber);
            if (!same && !contained) continue;
            StatusLine = "Associated Device Detected";
            ProcessMessages();
            if (e.AssociatedDevice == "UNKNOWN") e.AssociatedDevice = label;
            if (associated == "UNKNOWN") associated = e.BranchLabel;
            if (instrument != e.TypeOfInstrument) {
                associated = e.BranchLabel;
                e.AssociatedDevice = label;
            }
        }
    }
    if (!parent) {
        AddRootNode(type);
        AddFindingToTree(type, reply, instrument, orbelSerial, orbelType, serial, version, cs, unit, bay);
        return;
    }
    if (duplicate) return;
    // Slot 0 stays empty and records fill slots 1 to kDeviceTableSize - 1. A full table logs the
    // label and adds neither a record nor a tree child.
    if (DeviceCount >= kDeviceTableSize - 1) {
        WriteLogFile("Error", "unitscout: Device table full, not entered -> " + label);
        return;
    }
    ++DeviceCount;
    parent->Children.push_back(label);
    WriteLogFile("Message", "unitscout: Found Device -> " + label);
    DeviceRecord& d = Devices[static_cast<size_t>(DeviceCount)];
    // The slot is reset before filling, so nothing from an earlier record survives. Each text
    // passes CleanReply, while the tree child keeps the label as built.
    d = DeviceRecord();
    d.BranchLabel = CleanReply(label);
    d.TypeOfDevice = CleanReply(type);
    d.TypeOfInstrument = CleanReply(instrument);
    d.IdentificationReply = CleanReply(reply);
    d.DeviceSerialNumber = CleanReply(serial);
    d.SoftwareVersion = CleanReply(version);
    d.OrbelSerialNumber = CleanReply(orbelSerial);
    d.AssociatedDevice = CleanReply(associated);
    d.ConnectionString = CleanReply(cs);
    d.OrbelType = CleanReply(orbelType);
    d.Bay = bay;
    d.Unit = unit;
    d.TimeDiscovered = DateTimeText();
}

// A selected root, whose text has no comma, leaves the properties hidden. For a device, the last
// record whose branch label equals the selected text fills both property lists.
void TMainScanner::FindingsTreeViewClick() {
    PropertiesVisible = false;
    if (!Contains(SelectedNode, ",")) return;
    const DeviceRecord* found = nullptr;
    for (int i = 1; i <= DeviceCount && i < kDeviceTableSize; ++i)
        if (Devices[static_cast<size_t>(i)].BranchLabel == SelectedNode) found = &Devices[static_cast<size_t>(i)];
    if (!found) return;
    DeviceProperties = {{"Identification Reply", found->IdentificationReply},
                        {"Type of Device", found->TypeOfDevice},
                        {"Type of Instrument", found->TypeOfInstrument},
                        {"Device Serial Number", found->DeviceSerialNumber},
                        {"Software Version", found->SoftwareVersion},
                        {"Orbel Serial Number", found->OrbelSerialNumber},
                        {"Associated Device", found->AssociatedDevice},
                        {"Orbel Type", found->OrbelType}};
    ConnectionProperties = {{"Connection String", found->ConnectionString}};
    PropertiesVisible = true;
}

}  // namespace unitscout
