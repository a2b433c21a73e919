// The connection string of the instrument terminal: one line naming a driver,
// a medium and its parameters ("KV, SERIALM_9600_8N1, 1", "NI, RS232, 9600,
// N, 8, 1, 1", "NI, GPIB, 1"), with an optional unit part "UNIT#u,b".
// All tests are case-sensitive; numbers are read the same whatever the locale.
#pragma once

#include <string>

namespace wiretalk {

enum class ConnectionForm { None, KV, Serial, Gpib };

struct ParsedConnection {
    ConnectionForm form = ConnectionForm::None;

    // KV form. kind -1: no media name and no numeric kind.
    int kind = -1;
    bool kindFromNumber = false;  // found by the numeric form, not by a name
    int instance = 0;

    // NI serial form; values not read stand at the default line's
    // ("NI, RS232, 9600, N, 8, 1, 1").
    int baud = 9600;
    char parity = 'N';
    int dataBits = 8;
    double stopBits = 1.0;
    int port = 1;
    int serialValuesRead = 0;

    // NI GPIB form.
    int address = 1;

    // Unit part (any form): 0 when missing or above 4.
    int unit = 0;
    int block = 0;
};

// The kind of the first media name found in the line, in the media table's
// order; -1 when none.
int mediaKind(const std::string& line);
// The kind of the numeric form ("KV, word <kind>, <instance>"); -1 when none.
int numericKind(const std::string& line);

ParsedConnection parseConnectionString(const std::string& line);

}  // namespace wiretalk
