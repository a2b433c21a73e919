/*
 * Drives one serial port for the terminal. Configure turns "COM<n>" into a device through the COM
 * map, opens it, and applies the baud, data bits, parity, stop bits and XON/XOFF properties. Write
 * sends at once. Incoming bytes are pulled by drain into buffer_, and BytesAtPort, Read and
 * ClearInputBuffer all work from that buffer. Reset closes the port and empties the buffer, and
 * Configure calls it first, so each configuration starts from a closed port. Failures in
 * Configure, the port checks, Write and drain go only to OnError.
 */
#include "tools/wiretalk/controls/NiSerial.h"

#include "platform/DeviceRegistry.h"

namespace kvnictl {

// Closing through Reset also drops any received bytes that were not read.
NiSerial::~NiSerial() { Reset(); }

void NiSerial::fail(int code, const std::string& text) {
    if (OnError) OnError(code, text);
}

void NiSerial::Reset() {
    if (port_.isOpen()) port_.close();
    buffer_.clear();
}

void NiSerial::Configure() {
    // Reset comes first so that a second Configure, for example with a new ComPort, never leaves
    // the old port open: if the new port fails, IsOpen is false.
    Reset();
    const std::string name = "COM" + std::to_string(ComPort);
    const std::string device = kvplat::comPortDevice(name);
    // An empty device means the name has no entry in the COM map; code -1 marks this failure,
    // which comes from neither open nor setSettings.
    if (device.empty()) {
        fail(-1, name + " is not a serial port of this machine");
        return;
    }
    if (uint32_t err = port_.open(device)) {
        fail(static_cast<int>(err), "cannot open " + name);
        return;
    }
    kvplat::SerialSettings s;
    // Out-of-range values fall back: a baud of 0 or below becomes 9600, and data bits outside 5..8
    // become 8 (DataBits 9 gives 8).
    s.baud = BaudRate > 0 ? static_cast<uint32_t>(BaudRate) : 9600;
    s.dataBits = static_cast<uint8_t>(DataBits >= 5 && DataBits <= 8 ? DataBits : 8);
    // Any Parity code other than 1 to 4, negative ones included, means no parity.
    switch (Parity) {
    case 1: s.parity = kvplat::SerialParity::Even; break;
    case 2: s.parity = kvplat::SerialParity::Mark; break;
    case 3: s.parity = kvplat::SerialParity::Odd; break;
    case 4: s.parity = kvplat::SerialParity::Space; break;
    default: s.parity = kvplat::SerialParity::None; break;
    }
    // One and a half stop bits are sent as two on this layer.
    s.stopBits = StopBits == 0 ? 1 : 2;
    // Only FlowControl 1 turns on XON/XOFF, and always for both directions together.
    s.outXonXoff = s.inXonXoff = FlowControl == 1;
    if (uint32_t err = port_.setSettings(s)) {
        // The port is closed on a settings failure so IsOpen reports false rather than a
        // half-configured port.
        port_.close();
        fail(static_cast<int>(err), "cannot set up " + name);
        return;
    }
    kvplat::SerialTimeouts t;
    // Only the write limit is set here; drain sets the read timeouts again on each call.
    t.writeTotalConstant = 2000;
    port_.setTimeouts(t);
}

// Pulls everything the driver holds into buffer_. The first read may wait up to waitMs (at least 1
// ms) for bytes, and a 1 ms gap between bytes ends it.
void NiSerial::drain(int waitMs) {
    if (!port_.isOpen()) return;
    kvplat::SerialTimeouts t;
    t.readTotalConstant = static_cast<uint32_t>(waitMs > 0 ? waitMs : 1);
    t.readInterval = 1;
    t.writeTotalConstant = 2000;
    port_.setTimeouts(t);
    char chunk[4096];
    for (;;) {
        size_t got = 0;
        uint32_t err = port_.read(chunk, sizeof chunk, &got);
        // Bytes are appended before the error check, so what arrived before a failure is still
        // kept.
        buffer_.append(chunk, got);
        if (err) {
            fail(static_cast<int>(err), "read failed");
            break;
        }
        // A full 4096-byte chunk means more may be waiting, so the loop reads again; a shorter one
        // means the wait ran out.
        if (got < sizeof chunk) break;
    }
}

void NiSerial::ClearInputBuffer() {
    if (!port_.isOpen()) {
        fail(-1, "port not open");
        return;
    }
    // The drain pulls in what the driver already holds, so that is dropped together with the
    // buffer.
    drain(1);
    buffer_.clear();
}

void NiSerial::Write(const std::string& text) {
    if (!port_.isOpen()) {
        fail(-1, "port not open");
        return;
    }
    size_t written = 0;
    if (uint32_t err = port_.write(text.data(), text.size(), &written)) fail(static_cast<int>(err), "write failed");
}

void NiSerial::WriteByte(uint8_t value) { Write(std::string(1, static_cast<char>(value))); }

int NiSerial::BytesAtPort() {
    // Each call receives as well as counts, so polling it (as the tests do) is what moves bytes
    // into the buffer.
    drain(1);
    return static_cast<int>(buffer_.size());
}

std::string NiSerial::Read(int count) {
    // A count of zero or less returns empty without touching the port.
    if (count <= 0) return std::string();
    // The full TimeoutValue wait is used only when nothing is buffered; otherwise 1 ms. Example:
    // the buffer holds "xyz" and Read(2) needs no drain and returns "xy". Read(1000) then finds
    // "z", drains for 1 ms and returns "z".
    if (buffer_.size() < static_cast<size_t>(count)) drain(TimeoutValue > 0 && buffer_.empty() ? TimeoutValue : 1);
    const size_t n = buffer_.size() < static_cast<size_t>(count) ? buffer_.size() : static_cast<size_t>(count);
    std::string out = buffer_.substr(0, n);
    buffer_.erase(0, n);
    return out;
}

}  // namespace kvnictl
