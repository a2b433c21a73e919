// The two type registries of benchrun: detectors by type name ("MachType")
// and cycler links by class name. Registration runs during static
// initialisation, in any order; registering a name again keeps the later
// factory; names are kept in byte order.
//
// Note for programs linking kvinstrument or kvqpx statically: a detector's
// registration sits in its own unit, so the program must keep those units
// (link the libraries whole, or reference the classes).
#pragma once

#include <string>
#include <vector>

class CCycler;
class Instrument;

using InstrumentFactory = Instrument* (*)();
using CyclerFactory = CCycler* (*)();

bool registerInstrumentType(const char* name, InstrumentFactory factory);
// The new detector (also stored in `object`), or none for a name not registered.
Instrument* createInstrument(const char* name, Instrument*& object);
bool registerCyclerType(const char* name, CyclerFactory factory);
CCycler* createCycler(const char* name, CCycler*& object);

// The registered names in byte order.
std::vector<std::string> instrumentTypeNames();
std::vector<std::string> cyclerTypeNames();

// Registration at static initialisation:
//   static const bool registered = registerInstrumentType("Name", &factory);
