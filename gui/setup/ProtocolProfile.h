// What an instrument model accepts in a protocol, and how long a protocol
// takes: the model's ProtocolLimits, the one message that lists a protocol's
// violations, the time and temperature profile of a protocol with its loops
// unrolled, and the remaining time from a position in the run.
//
// Qt-free but for the message box of the check; the drawing of the profile
// lives in ProtocolGraph.h.
#pragma once

#include "core/CProtocol.h"

#include <cstdint>
#include <string>
#include <vector>

// The model word that has its own column of limits.
constexpr const char* kPetiluxModel = "Petilux";

// The model word of the current slot's run: the "MachType" of its machine
// information ("" when it has none).
std::string SlotMachineType();

// The limits of an instrument model (null: the current slot's): "Petilux"
// has its own ranges and no lid tracking (its tracking fields stay 0:
// nothing reads them); every other model, an empty word included, gets the
// common ranges.
ProtocolLimits GetProtocolLimits(const char* model = nullptr);

// The first ten messages, each followed by a line feed, then "(more...)\n"
// when there are more.
std::string ListFirstTen(const std::vector<std::string>& messages);

// The message that tells why a protocol will not run on the instrument: the
// first ten violation texts, "(more...)" when there are more; empty when the
// list is empty.
std::string ProtocolRefusalMessage(const std::vector<std::string>& violations);

// True when the protocol (null: the current slot's run protocol) breaks none
// of the limits of the model (null: the slot's); otherwise shows the refusal
// message (one OK box) and answers false.
bool CheckProtocolForInstrument(const CProtocol* protocol = nullptr, const char* model = nullptr);

// Has the document layer check each protocol and master it opens against
// the slot's instrument (the refusal is told; the load itself stands).
void InstallProtocolCheck();

// One point of a protocol's profile. For a gradient step temperatureA is the
// step's high and temperatureB its low temperature; otherwise they are equal.
struct ProfilePoint {
    int32_t time = 0;  // seconds from the start of the run
    float temperatureA = 0.0f;
    float temperatureB = 0.0f;
    bool plateRead = false;
    bool infiniteHold = false;
};

// Walks over a protocol's loops stop after this many points (or this many
// passes over goto steps): a protocol read from a file may carry loop counts
// or melting increments far outside any instrument's limits, and opening it
// must neither hang nor exhaust memory. Protocols within the limits stay far
// below it.
constexpr int kMaxProfilePoints = 1000000;

// The time and temperature profile of a protocol, starting at 25.0 C at time
// 0, with goto loops unrolled and every plate read taking plateReadMs.
// targetTime, when given, receives the time at which the walk first reaches
// a step index >= targetStep with a loop counter >= targetCycle, or -1.
std::vector<ProfilePoint> CalcProtocolProfile(const CProtocol& protocol, int plateReadMs, int targetStep,
                                              int targetCycle, int* targetTime);

// Seconds left from (step, cycle) to the end of the protocol; the 60 s that
// the profile counts for each endless hold still ahead are not included.
int EstimateRemainingTime(const CProtocol& protocol, int step, int cycle, int plateReadMs);
