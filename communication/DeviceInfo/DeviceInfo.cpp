/*
 * Implements the base device record: a DeviceInfoBlock of numbers, flags and text fields, with
 * default open, query and terminal behaviour that subclasses override. setInfo takes fields from a
 * caller's block and queries again only when the device number changes. setName and CopyField keep
 * text fields free of ';' and line breaks, so BlockString can join them with ';'. WriteBody and
 * ReadBody move the block through the Serializable stream, and ReadBody changes the record only
 * when every entry reads. StartTerminal launches the terminal program detached.
 */
#include "communication/DeviceInfo/DeviceInfo.h"

#include <cstdio>
#include <cstring>

#include "communication/utilities/OSUtils.h"
#include "platform/Path.h"
#include "platform/ProgramStart.h"
#include "platform/Settings.h"

namespace {

const char* const kDeviceInfoUnit = "DeviceInfo.cpp";

struct MediumNames {
    const char* longName;
    const char* shortName;
};

// Indexed by record kind. The name functions return "" for any kind outside 0..kKindCount-1.
const MediumNames kMedia[devinfo::kKindCount] = {
    {"Univeral Serial Bus - USB", "USB"}, {"Serial - RS232", "RS232"}, {"Ethernet - TCP/IP", "TCP/IP"},
    {"IPC", "IPC"},                       {"GPIB", "GPIB"},            {"National Instruments", "NiDAQ"},
};

// Reads a text entry into a 64-byte field; 0 with the stream's error.
int ReadText(KeyByteStream* s, uint32_t entry, char* field) {
    char buffer[DeviceInfoBlock::kTextSize] = {};
    uint32_t length = sizeof buffer;
    // length is passed in as the buffer size. The last byte is then forced to a terminator, so a
    // full entry is cut rather than left unterminated.
    if (!s->Get(entry, buffer, &length)) return 0;
    buffer[sizeof buffer - 1] = '\0';
    std::memcpy(field, buffer, sizeof buffer);
    field[strnlen(field, DeviceInfoBlock::kTextSize - 1)] = '\0';
    return 1;
}

int ReadInt(KeyByteStream* s, uint32_t entry, int32_t* value) {
    int32_t v = 0;
    uint32_t length = sizeof v;
    // An entry of any size other than 4 bytes counts as a failure, and value is left untouched.
    if (!s->Get(entry, &v, &length) || length != sizeof v) return 0;
    *value = v;
    return 1;
}

}  // namespace

namespace devinfo {

const char* MediumLongName(int kind) { return kind >= 0 && kind < kKindCount ? kMedia[kind].longName : ""; }
const char* MediumShortName(int kind) { return kind >= 0 && kind < kKindCount ? kMedia[kind].shortName : ""; }

void CopyField(char* field, const char* text) {
    if (!field) return;
    // A null text is written as an empty field.
    if (!text) text = "";
    size_t i = 0;
    for (; i < DeviceInfoBlock::kTextSize - 1 && text[i]; ++i) {
        const char c = text[i];
        // ';', CR and LF become spaces so a field cannot break the ';'-separated BlockString. The
        // field is cut at kTextSize - 1 characters.
        field[i] = (c == ';' || c == '\r' || c == '\n') ? ' ' : c;
    }
    field[i] = '\0';
}

}  // namespace devinfo

DeviceInfoBlock DeviceInfoBlock::ScanResult(int32_t number) {
    DeviceInfoBlock b;
    b.number = number;
    b.secondId = 0;
    b.kind = 0;
    b.name[0] = '\0';
    b.category[0] = '\0';
    // A freshly scanned record carries the busy text as its serial until a query replaces it.
    devinfo::CopyField(b.serialNumber, devinfo::kDeviceBusy);
    b.busy = 0;
    b.valid = 1;
    b.associated = 0;
    b.associatedDevice = nullptr;
    return b;
}

DeviceInfo::DeviceInfo(int kind, const Guid& classGuid)
    : Serializable(classGuid), tree_(std::make_unique<PropTree>(1)) {
    block_.kind = kind;
}

DeviceInfo::~DeviceInfo() = default;

int DeviceInfo::getInfo(DeviceInfoBlock* out) const {
    if (!out) {
        // Recorded through const_cast so that a const getInfo can still report the null argument.
        const_cast<ErrorInfo&>(error_).Set(devinfo::kErrArgument, kDeviceInfoUnit, __LINE__);
        return 0;
    }
    *out = block_;
    return 1;
}

int DeviceInfo::setInfo(DeviceInfoBlock* block, int queryFlag) {
    if (!block) {
        error_.Set(devinfo::kErrArgument, kDeviceInfoUnit, __LINE__);
        return 0;
    }
    block_.valid = block->valid;
    block_.associated = block->associated;
    // The associated device pointer is taken only when the flag is set, so a cleared flag keeps
    // the old pointer.
    if (block->associated) block_.associatedDevice = block->associatedDevice;
    block_.secondId = block->secondId;
    // The self check skips copying a field onto itself when the caller passes the record's own
    // block.
    if (block != &block_) devinfo::CopyField(block_.serialNumber, block->serialNumber);
    // An unchanged number returns 1 without a query. A new number is stored and, if queryFlag is
    // set, queried, and then the whole updated block is copied back into the caller's.
    if (block->number == block_.number) return 1;
    block_.number = block->number;
    if (!queryFlag) return 1;
    const int result = query();
    *block = block_;
    return result;
}

void* DeviceInfo::open() { return nullptr; }

void* DeviceInfo::openAssociated() {
    DeviceInfo* other = block_.associatedDevice;
    if (!other) return nullptr;
    void* link = other->open();
    // On failure the associated record's error becomes this record's.
    if (!link) error_ = other->GetError();
    return link;
}

int DeviceInfo::openTerminal() { return 0; }

void DeviceInfo::setName(const char* text) {
    char buffer[256];
    // For example, "Cycler", kind USB and number 3 give "Cycler : USB: 3", then cut and cleaned by
    // CopyField.
    std::snprintf(buffer, sizeof buffer, "%s : %s: %d", text ? text : "", devinfo::MediumShortName(block_.kind),
                  block_.number);
    devinfo::CopyField(block_.name, buffer);
}

void DeviceInfo::setCategory(const char* text) { devinfo::CopyField(block_.category, text); }

int DeviceInfo::fetchTree() { return 0; }

int DeviceInfo::query() { return 1; }

int DeviceInfo::writeClassAttributes() { return 1; }

int DeviceInfo::readClassAttributes(uint32_t) { return 1; }

int DeviceInfo::WriteBody() {
    KeyByteStream* s = Stream();
    auto text = [s](const char* field) {
        // Each text is written with its terminator, at most kTextSize bytes.
        return s->PutArray(1, field, static_cast<uint32_t>(strnlen(field, DeviceInfoBlock::kTextSize - 1) + 1), 0);
    };
    // The || chain stops at the first failed put, and the stream's error is chained in. Class
    // attributes are written only after every base field succeeds.
    if (!s->PutArray(4, &block_.number, 1, 0) || !s->PutArray(4, &block_.secondId, 1, 0) ||
        !s->PutArray(4, &block_.kind, 1, 0) || !text(block_.name) || !text(block_.category) ||
        !text(block_.serialNumber) || !s->PutArray(4, &block_.busy, 1, 0) || !s->PutArray(4, &block_.valid, 1, 0)) {
        error_.Chain(s->GetError(), kDeviceInfoUnit, __LINE__);
        return 0;
    }
    return writeClassAttributes();
}

int DeviceInfo::ReadBody() {
    KeyByteStream* s = Stream();
    // Entries are read into a copy, so a failure midway leaves block_ unchanged.
    DeviceInfoBlock b = block_;
    if (!ReadInt(s, 2, &b.number) || !ReadInt(s, 3, &b.secondId) || !ReadInt(s, 4, &b.kind) ||
        !ReadText(s, 5, b.name) || !ReadText(s, 6, b.category) || !ReadText(s, 7, b.serialNumber) ||
        !ReadInt(s, 8, &b.busy) || !ReadInt(s, 9, &b.valid)) {
        error_.Chain(s->GetError(), kDeviceInfoUnit, __LINE__);
        return 0;
    }
    block_ = b;
    // Subclass attributes are read from entry 10, after the base fields in entries 2 to 9.
    return readClassAttributes(10);
}

std::string DeviceInfo::BlockString(const DeviceInfoBlock& b) {
    char buffer[512];
    // Example: number 3, secondId 0, kind 0, name "X", category "C", serial "S", not busy, valid,
    // not associated give "3;0;0;X;C;S;b;V;a".
    std::snprintf(buffer, sizeof buffer, "%d;%d;%d;%s;%s;%s;%c;%c;%c", b.number, b.secondId, b.kind, b.name,
                  b.category, b.serialNumber, b.busy ? 'B' : 'b', b.valid ? 'V' : 'v', b.associated ? 'A' : 'a');
    return buffer;
}

std::string DeviceInfo::DeviceString() const {
    DeviceInfoBlock b;
    if (!getInfo(&b)) return "!DeviceInfo";
    std::string out = BlockString(b);
    DeviceInfoBlock other;
    // An associated record's block is appended after one more ';', making a second group of nine
    // fields.
    if (b.associated && b.associatedDevice && b.associatedDevice->getInfo(&other)) {
        out += ';';
        out += BlockString(other);
    }
    return out;
}

int DeviceInfo::StartTerminal(const std::string& first, const std::string& second) {
    std::string program;
    // The program is looked up by name first. If it is not found, termshell in the application's
    // folder is used.
    if (!kvplat::findProgram(TermshellProgramName(), program)) program = kvplat::appDir() + "/termshell";
    kvplat::ProgramStart start;
    start.program = program;
    start.argv = {program, first, second};
    start.detached = true;
    std::string why;
    // 1 once the detached start is accepted. A negative result from startProgram gives 0, and the
    // reason in why is dropped.
    return kvplat::startProgram(start, &why) < 0 ? 0 : 1;
}

std::string TermshellProgramName() { return "termshell.exe"; }
