// The cycler connection specifier of the options ("cycler.conn"): a USB
// board, a serial port, or the detector's own link ("pt").
#pragma once

#include <string>

struct CyclerConnection {
    enum Kind { kSerial, kUsb, kPassThrough };
    Kind kind = kSerial;
    int number = 2;
};

// First rule that matches: one or more of blank, tab, 'u'/'U', then 's'/'S'
// and 'b'/'B' runs and a decimal number (blanks may precede it): USB board N;
// the same with 'c', 'o', 'm': serial port N; exactly "pt": pass-through.
// Otherwise false, with serial port 2.
bool parseCyclerConnection(const std::string& spec, CyclerConnection& out);
