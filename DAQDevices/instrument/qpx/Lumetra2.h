// The two-channel NI-DAQ detector: the Lumetra's LED array, controller port,
// door input and door LED, with two photomultipliers: channel 1 on analog
// input 1 (gain on output 1, checked on input 4), channel 2 on input 3 (gain
// on output 0, checked on input 14). Registered as "Lumetra2" (the server
// maps the machine type "Lumetra2.0" to it); it binds the card's library on
// its own (own reference count and dump series).
//
// A file "altpropts" in the unit folder switches the plate read to the
// alternate read: every well sampled in a background acquisition while the
// LED is switched on and off at chosen sample counts, in one or more passes,
// with every sample written to "<unit>/data/ch<n>_well<X><nn>.csv". The file
// is an option map (keys "samprate", "dumpdata", "passes", "skippasses",
// "nsamp", "ledonat", "ledoffat", "integonat", "integoffat", "nidaqgain").
#pragma once

#include "DAQDevices/instrument/qpx/Lumetra.h"

class Lumetra2 : public Lumetra {
public:
    Lumetra2();
    ~Lumetra2() override;

    std::string typeName() override;
    int channelCount() override;
    int PlateRead(CCycler* cycler, LumMonConfig::CPR& read) override;
    // The alternate read (no gain setting of its own).
    int AltPlateRead(LumMonConfig::CPR& read);

    static Instrument* create();
    static int libraryReferences();
};
