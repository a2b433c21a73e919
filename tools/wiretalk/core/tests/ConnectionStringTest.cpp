/*
 * Table tests of parseConnectionString for its three forms. KV lines carry a named or numbered
 * kind and an instance. NI RS232 lines carry serial settings, filled from defaults, and a count of
 * the values read. NI GPIB lines carry an address, and the UNIT# part gives unit and block. Each
 * row pairs one line with the fields it should give.
 */
#include "tools/wiretalk/core/ConnectionString.h"

#include <gtest/gtest.h>

using wiretalk::ConnectionForm;
using wiretalk::parseConnectionString;

TEST(ConnectionString, KvLines) {
    struct Case {
        const char* line;
        ConnectionForm form;
        // -1 where no kind name or number is recognised.
        int kind;
        bool fromNumber;
        int instance;
    };
    // A KV line needs "KV, " with a blank. Without the blank the form is still KV, but the kind
    // stays -1 and the instance 0. Lower-case "kv" or "Ni" gives no form, and a non-digit instance
    // reads as 0.
    const Case cases[] = {
        {"KV, SERIALM_9600_8N1, 1", ConnectionForm::KV, 0, false, 1},
        {"KV, SERIALM_9600_8N1_PM, 1", ConnectionForm::KV, 8, false, 1},  // the longer name first
        {"KV, SERIALM_57600_8N1_PM, 2", ConnectionForm::KV, 9, false, 2},
        {"KV, SERIALM_115200_8N1, 3", ConnectionForm::KV, 6, false, 3},
        {"KV, TESSEL_USB, 0", ConnectionForm::KV, 3, false, 0},
        {"KV, TESSEL_USB", ConnectionForm::KV, 3, false, 0},              // no second comma
        {"KV, HARWICK_BM_USB, 0", ConnectionForm::KV, 4, false, 0},
        {"KV,HARWICK_BM_USB,0", ConnectionForm::KV, -1, false, 0},        // no blank: no name, no number
        {"KV, GPIBM, 4", ConnectionForm::KV, 11, false, 4},
        {"KV, IPCM, 1", ConnectionForm::KV, 7, false, 1},
        {"KV, LUMETRA2E, 1", ConnectionForm::KV, 5, false, 1},
        {"KV, TCP 2, 5", ConnectionForm::KV, 2, true, 5},                 // numeric kind
        {"KV, SOMETHING 4,   7", ConnectionForm::KV, 4, true, 7},         // blanks before the instance
        {"KV, WORD, 3", ConnectionForm::KV, -1, false, 3},
        {"KV, TESSEL_USB, x", ConnectionForm::KV, 3, false, 0},
        {"kv, TESSEL_USB, 0", ConnectionForm::None, -1, false, 0},
        {"Ni, RS232, 9600, N, 8, 1, 1", ConnectionForm::None, -1, false, 0},
        {"", ConnectionForm::None, -1, false, 0},
    };
    for (const Case& c : cases) {
        const auto p = parseConnectionString(c.line);
        EXPECT_EQ(p.form, c.form) << c.line;
        // Kind and instance are checked only for rows that parse as KV.
        if (c.form != ConnectionForm::KV) continue;
        EXPECT_EQ(p.kind, c.kind) << c.line;
        EXPECT_EQ(p.kindFromNumber, c.fromNumber) << c.line;
        EXPECT_EQ(p.instance, c.instance) << c.line;
    }
}

TEST(ConnectionString, SerialLines) {
    struct Case {
        const char* line;
        ConnectionForm form;
        int baud;
        char parity;
        int dataBits;
        double stopBits;
        int port;
        // How many serial values were read from the start of the list.
        int read;
    };
    // A blank before a comma stops reading after that value. So "4800 , O" reads only the baud and
    // leaves 'N', 8, 1 and port 1. Parity keeps the case it was written in.
    const Case cases[] = {
        {"NI, RS232, 9600, N, 8, 1, 1", ConnectionForm::Serial, 9600, 'N', 8, 1.0, 1, 5},
        {"NI, RS232, 19200, E, 7, 2, 3", ConnectionForm::Serial, 19200, 'E', 7, 2.0, 3, 5},
        {"NI, RS232, 9600, N, 8, 1.5, 2", ConnectionForm::Serial, 9600, 'N', 8, 1.5, 2, 5},
        {"NI, RS232,4800,O,7,2,4", ConnectionForm::Serial, 4800, 'O', 7, 2.0, 4, 5},   // no blanks
        {"NI, RS232, 4800 , O, 7, 2, 4", ConnectionForm::Serial, 4800, 'N', 8, 1.0, 1, 1},  // blank before a comma
        {"NI, RS232, 57600, n, 8", ConnectionForm::Serial, 57600, 'n', 8, 1.0, 1, 3},  // the rest from the default
        {"NI, RS232,", ConnectionForm::Serial, 9600, 'N', 8, 1.0, 1, 0},
        {"NI,RS232, 9600, N, 8, 1, 1", ConnectionForm::None, 0, 0, 0, 0, 0, 0},
        {"NI, RS 232, 9600", ConnectionForm::None, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const auto p = parseConnectionString(c.line);
        EXPECT_EQ(p.form, c.form) << c.line;
        if (c.form != ConnectionForm::Serial) continue;
        EXPECT_EQ(p.baud, c.baud) << c.line;
        EXPECT_EQ(p.parity, c.parity) << c.line;
        EXPECT_EQ(p.dataBits, c.dataBits) << c.line;
        EXPECT_EQ(p.stopBits, c.stopBits) << c.line;
        EXPECT_EQ(p.port, c.port) << c.line;
        EXPECT_EQ(p.serialValuesRead, c.read) << c.line;
    }
}

TEST(ConnectionString, GpibLinesAndUnitParts) {
    struct Case {
        const char* line;
        ConnectionForm form;
        int address;
        int unit;
        int block;
    };
    // An empty GPIB address reads as 1, but a line without the comma is no GPIB line. UNIT# rows
    // expect 7 as a unit and 9 as a block to come out as 0, -1 to stay, and missing numbers to
    // count as 0.
    const Case cases[] = {
        {"NI, GPIB, 1", ConnectionForm::Gpib, 1, 0, 0},
        {"NI, GPIB,1", ConnectionForm::Gpib, 1, 0, 0},
        {"NI, GPIB, 12", ConnectionForm::Gpib, 12, 0, 0},
        {"NI, GPIB,", ConnectionForm::Gpib, 1, 0, 0},
        {"NI, GPIB", ConnectionForm::None, 0, 0, 0},
        {"KV, TESSEL_USB, 0, UNIT#2,3", ConnectionForm::KV, 0, 2, 3},
        {"KV, TESSEL_USB, 0, UNIT#7,3", ConnectionForm::KV, 0, 0, 3},
        {"KV, TESSEL_USB, 0, UNIT#2,9", ConnectionForm::KV, 0, 2, 0},
        {"KV, TESSEL_USB, 0, UNIT#4", ConnectionForm::KV, 0, 4, 0},
        {"KV, TESSEL_USB, 0, UNIT#-1,2", ConnectionForm::KV, 0, -1, 2},  // a negative number stays
        {"KV, TESSEL_USB, 0, UNIT#", ConnectionForm::KV, 0, 0, 0},       // missing numbers count as 0
        {"NI, GPIB, 3, UNIT#1,1", ConnectionForm::Gpib, 3, 1, 1},
        {"KV, TESSEL_USB, 0", ConnectionForm::KV, 0, 0, 0},
    };
    for (const Case& c : cases) {
        const auto p = parseConnectionString(c.line);
        EXPECT_EQ(p.form, c.form) << c.line;
        // The address is checked on GPIB rows only, but unit and block are checked on every row.
        // So a line without UNIT# must give 0 for both.
        if (c.form == ConnectionForm::Gpib) {
            EXPECT_EQ(p.address, c.address) << c.line;
        }
        EXPECT_EQ(p.unit, c.unit) << c.line;
        EXPECT_EQ(p.block, c.block) << c.line;
    }
}
