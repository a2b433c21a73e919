/*
 * Implements the two-channel detector on top of Lumetra's card calls, LED controller and door
 * handling. PlateRead checks that the unit is open and the door is shut, and sets both PMT gains.
 * It then hands the read to the shared plainRead or, when "altpropts" is present, to AltPlateRead.
 * AltPlateRead takes its sample counts from that file and configures the card once. For each
 * channel, pass and well it then runs a background acquisition, switching the LED while it polls,
 * scales the samples to volts, optionally writes them to CSV, and stores the window average.
 */
#include "DAQDevices/instrument/qpx/Lumetra2.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <vector>

#include "DAQDevices/instrument/InstrumentRegistry.h"
#include "DAQDevices/instrument/qpx/LumetraPort.h"
#include "communication/utilities/Logger.h"
#include "communication/utilities/OSUtils.h"
#include "core/CLocale.h"
#include "core/CPR.h"
#include "core/OptionMap.h"
#include "platform/AtomicSave.h"

namespace {

constexpr int kLumetra2Device = 1;
// The largest sample count an "altpropts" file may ask for per well (ten
// seconds at 100 kHz); more is refused as an allocation failure.
constexpr int32_t kMaxSamples = 1000000;

// A function-local static built on first use, so Lumetra2 keeps a library binding, reference count
// and dump series apart from Lumetra's.
Lumetra::Binding& lumetra2Binding() {
    static Lumetra::Binding binding;
    return binding;
}

const bool lumetra2Registered = registerInstrumentType("Lumetra2", &Lumetra2::create);

// Answers `missing` whenever getInt fails, so a key that is absent or not an integer falls back to
// the computed default below.
int32_t intOption(const OptionMap& options, const char* key, int32_t missing) {
    int32_t value = 0;
    return options.getInt(key, value) ? value : missing;
}

}  // namespace

Lumetra2::Lumetra2() : Lumetra(lumetra2Binding(), "Lumetra2") { (void)lumetra2Registered; }
Lumetra2::~Lumetra2() = default;

Instrument* Lumetra2::create() { return new Lumetra2; }
int Lumetra2::libraryReferences() { return lumetra2Binding().references; }

std::string Lumetra2::typeName() { return "Lumetra2"; }
int Lumetra2::channelCount() { return 2; }

int Lumetra2::PlateRead(CCycler* cycler, LumMonConfig::CPR& read) {
    (void)cycler;
    if (!open_) {
        LogDiag("Lumetra2::PlateRead: init isn't done yet or failed.");
        return -1;
    }
    bool doorOpen = false;
    if (!DoorOpen(doorOpen)) {
        LogDiag("Lumetra2::PlateRead: the door open query failed.");
        return -3;
    }
    if (doorOpen) {
        LogDiag("Lumetra2::PlateRead: failing because the door is open.");
        return -2;
    }
    // Both PMTs get their stored gain with three tries each; the first that misses its target ends
    // the read with -20 before anything is measured.
    for (int k = 0; k < 2; ++k)
        if (setPMTGain(gain_[k], k, 3) != 0) return -20;
    // When OSUTFileExists answers 0 for "altpropts" the alternate read runs; it repeats the open
    // and door checks but not the gain setting.
    if (OSUTFileExists(unitPath("altpropts").c_str()) == 0) {
        LogDiag("Using alternate plateread code");
        return AltPlateRead(read);
    }
    return plainRead(read);
}

int Lumetra2::AltPlateRead(LumMonConfig::CPR& read) {
    if (!open_) {
        LogDiag("Lumetra2::AltPlateRead: init isn't done yet or failed.");
        return -1;
    }
    bool doorOpen = false;
    if (!DoorOpen(doorOpen)) {
        LogDiag("Lumetra2::PlateRead: the door open query failed.");
        return -3;
    }
    if (doorOpen) {
        LogDiag("Lumetra2::PlateRead: the door is open.  Please shut it.");
        return -2;
    }
    const bool flip = unitFlag("flipleds");
    if (flip) LogDiag("Flipping sides of LED array in plate read.");

    OptionMap props;
    props.loadFile(unitPath("altpropts").c_str(), true);
    float rate = 100000.0f;
    if (!props.getFloat("samprate", rate)) rate = 100000.0f;
    const double r = rate;
    const int32_t dumpdata = intOption(props, "dumpdata", 1);
    const int32_t passes = intOption(props, "passes", 1);
    const int32_t skippasses = intOption(props, "skippasses", 0);
    // The defaults are counted in samples: a time in ms times r times 0.0005 is half the samples
    // it spans. With warm 1, read 19 and 100 kHz: nsamp = 20 x 50 + 200 = 1200, ledoffat = 1150,
    // integonat = 50 + 10 + 90 = 150, integoffat = 950 + 150 = 1100; integonat's default follows
    // the ledonat actually read.
    const int32_t nsamp = intOption(props, "nsamp", static_cast<int32_t>((warm_ + read_) * r * 0.0005 + 200));
    int32_t ledonat = intOption(props, "ledonat", 10);
    int32_t ledoffat = intOption(props, "ledoffat", nsamp - 50);
    int32_t integonat = intOption(props, "integonat", static_cast<int32_t>(warm_ * r * 0.0005 + ledonat + 90));
    int32_t integoffat = intOption(props, "integoffat", static_cast<int32_t>(read_ * r * 0.0005 + integonat));
    const int16_t gain = static_cast<int16_t>(intOption(props, "nidaqgain", -1));
    LogDiagF("altpropts(NOT range checked):  passes==%d (skip first %d)  nsamp==%d  led [%d,%d)  integ [%d,%d)  "
             "dumpdata==%d",
             passes, skippasses, nsamp, ledonat, ledoffat, integonat, integoffat, dumpdata);
    // The sample numbers are kept inside the buffers: an empty window adds
    // nothing.
    auto clampSample = [&](int32_t& v) { v = std::clamp(v, 0, std::max(nsamp, 0)); };
    // A negative nsamp narrows the range to [0, 0], so every count becomes 0.
    clampSample(ledonat);
    clampSample(ledoffat);
    clampSample(integonat);
    clampSample(integoffat);

    const nidaq::DetectorCalls& c = nd();
    int16_t timebase = 0;
    uint16_t interval = 0;
    int16_t st = c.DAQ_Rate(r, 0, &timebase, &interval);
    LogDiagF("DAQ_Rate(%lf,0,.,.)-->(.,.,%d,%d)==%d", r, timebase, interval, st);

    // Channels whose analog input is negative are left out; with none left the read returns 0 and
    // the record is untouched.
    std::vector<int> inputs;
    for (int k = 0; k < channels_; ++k)
        if (aiChannels_[k] >= 0) inputs.push_back(aiChannels_[k]);
    const int nchan = static_cast<int>(inputs.size());
    if (nchan == 0) return 0;
    // The record is sized to 96 wells by the channel count and cleared; if it does not take that
    // shape, or nsamp lies outside 1..1000000, the read gives -1 before any input is configured.
    read.resize(lumetra::kWells, nchan);
    read.clear();
    if (read.colours() != nchan || read.wells() != lumetra::kWells) return -1;
    if (nsamp < 1 || nsamp > kMaxSamples) return -1;
    std::vector<int16_t> samples(static_cast<size_t>(nsamp));
    std::vector<double> volts(static_cast<size_t>(nsamp));

    for (int input : inputs) {
        if ((st = c.AI_Configure(kLumetra2Device, static_cast<int16_t>(input), 0, 20, 0, 0)) != 0) {
            LogDiagF("AI_Config failed for %d; status = %d", input, st);
            return -3;
        }
    }
    if ((st = c.DAQ_Config(kLumetra2Device, 0, 0)) != 0) {
        LogDiagF("DAQ_Config(%d,0,0)==%d", kLumetra2Device, st);
        return -3;
    }
    if ((st = c.DAQ_StopTrigger_Config(kLumetra2Device, 0, 0)) != 0) {
        LogDiagF("DAQ_StopTrigger_Config(%d,0,0)==%d", kLumetra2Device, st);
        return -3;
    }
    if ((st = c.DAQ_DB_Config(kLumetra2Device, 0)) != 0) {
        LogDiagF("DAQ_DB_Config(%d,0)==%d", kLumetra2Device, st);
        return -3;
    }
    // The card is cleared between two 50 ms pauses, which go through sleep() and so through any
    // test sleeper.
    sleep(0.05);
    c.DAQ_Clear(kLumetra2Device);
    sleep(0.05);

    const std::string dataFolder = unitPath("data");
    int result = 0;
    for (int k = 0; k < nchan && result == 0; ++k) {
        const int16_t input = static_cast<int16_t>(inputs[static_cast<size_t>(k)]);
        // Before each channel the LEDs are switched off and the controller is set to index k among
        // the used inputs, not to the analog input number.
        if (!LEDOff()) {
            LogDiag("Lumetra2::PlateRead() LEDOff failed");
            result = -3;
            break;
        }
        if ((st = static_cast<int16_t>(SetLEDCtrlChan(k))) != 0) {
            LogDiagF("Lumetra2::PlateRead():  SetLEDCtrlChan(%d): status=%d", k, st);
            result = -3;
            break;
        }
        for (int p = 0; p < passes && result == 0; ++p) {
            for (int w = 0; w < lumetra::kWells && result == 0; ++w) {
                bool open = false;
                if (!DoorOpen(open)) {
                    LogDiag("Lumetra2::PlateRead() DoorOpen() failed");
                    result = -3;
                    break;
                }
                if (open) {
                    result = -2;
                    break;
                }
                std::fill(samples.begin(), samples.end(), 0);
                std::fill(volts.begin(), volts.end(), 0.0);
                st = c.DAQ_Start(kLumetra2Device, input, gain, samples.data(), static_cast<uint32_t>(nsamp), timebase,
                                 interval);
                if (st != 0) LogDiagF("DAQ_Start(%d,...)==%d", kLumetra2Device, st);

                int32_t onAt = -1, offAt = -1;
                bool checkFailed = false;
                int16_t stopped = 0;
                uint32_t retrieved = 0;
                uint32_t previous = 0;
                int idle = 0;
                // Polls the card until it stops or has delivered nsamp samples. The LED is lit the
                // first time the delivered count reaches ledonat and put out the first time it
                // reaches ledoffat; onAt and offAt keep the counts actually seen, which can lie
                // past the asked ones.
                while (true) {
                    if (c.DAQ_Check(kLumetra2Device, &stopped, &retrieved) != 0) {
                        checkFailed = true;
                        break;
                    }
                    if (onAt < 0 && retrieved >= static_cast<uint32_t>(ledonat)) {
                        if (LEDOn(flip ? lumetra::flippedWell(w) : w) != 0) {
                            LogDiagF("LEDOn failed:  w=%d,c=%d", w, k);
                            result = -3;
                            break;
                        }
                        onAt = static_cast<int32_t>(retrieved);
                    }
                    if (offAt < 0 && retrieved >= static_cast<uint32_t>(ledoffat)) {
                        if (!LEDOff()) {
                            LogDiagF("LEDOff failed:  w=%d,c=%d", w, k);
                            result = -3;
                            break;
                        }
                        offAt = static_cast<int32_t>(retrieved);
                    }
                    if (stopped || retrieved >= static_cast<uint32_t>(nsamp)) break;
                    // A card whose count stands still for good is taken as
                    // a failed check, so the read cannot hang.
                    idle = retrieved == previous ? idle + 1 : 0;
                    previous = retrieved;
                    if (idle > 1000000) {
                        checkFailed = true;
                        break;
                    }
                }
                // With the LED never lit, or a failed check, the LED window becomes [0, 0); an LED
                // never put out counts as on to the end. A failed check does not stop the well:
                // its samples are still scaled and stored.
                if (onAt < 0 || checkFailed) onAt = offAt = 0;
                else if (offAt < 0) offAt = nsamp;
                // The LED is put out after every well, even when the loop broke early; only then
                // does a failure set in the loop end the read.
                if (!LEDOff()) LogDiag("LEDOff failed");
                if (result != 0) break;

                // Raw counts become volts with factor 1.0 and offset 0.0; a scaling failure clears
                // the card and ends the read with -3.
                st = c.DAQ_VScale(kLumetra2Device, input, gain, 1.0, 0.0, static_cast<uint32_t>(nsamp), samples.data(),
                                  volts.data());
                if (st != 0) {
                    LogDiagF("Lumetra2::PlateRead() DAQ_VScale: w=%d,c=%d,status=%d", w, k, st);
                    c.DAQ_Clear(kLumetra2Device);
                    result = -3;
                    break;
                }
                // The value already stored for this channel and well seeds both the CSV's running
                // mean and the stored average, so later passes build on earlier ones.
                const double before = read.value(k, w);
                if (dumpdata != 0) {
                    char name[64];
                    // k = 0, w = 13 gives "/ch1_wellB02.csv": the letter is the row w / 12, the
                    // number the column w % 12 + 1.
                    std::snprintf(name, sizeof name, "/ch%d_well%c%02d.csv", k + 1, 'A' + w / 12, w % 12 + 1);
                    const std::string path = dataFolder + name;
                    std::string text;
                    if (p == 0)
                        text = "\"Pass\",\"T\",\"ADC_Value\",\"Volts\",\"LED\",\"Integ\",\"Integ_Volts\"\n";
                    {
                        kvcore::CLocaleScope cLocale;
                        double running = before;
                        int counted = 0;
                        char row[160];
                        for (int32_t i = 0; i < nsamp; ++i) {
                            const bool inWindow = i >= integonat && i < integoffat;
                            if (inWindow) {
                                running += volts[static_cast<size_t>(i)];
                                ++counted;
                            }
                            // Each row holds pass, sample index, raw count, volts, LED flag,
                            // window flag, and the running sum divided by one more than the window
                            // samples seen so far.
                            std::snprintf(row, sizeof row, "%d,%d,%d,%.4lf,%d,%d,%.4lf\n", p + 1, i,
                                          samples[static_cast<size_t>(i)], volts[static_cast<size_t>(i)],
                                          i >= onAt && i < offAt ? 1 : 0, inWindow ? 1 : 0, running / (1 + counted));
                            text += row;
                        }
                    }
                    // The first pass writes the file whole; later passes
                    // append. A file that cannot be made is skipped.
                    if (OSUTDirExists(dataFolder.c_str())) {
                        if (p == 0) {
                            kvplat::saveFile(path, text);
                        } else if (FILE* f = std::fopen(path.c_str(), "a")) {
                            std::fwrite(text.data(), 1, text.size(), f);
                            std::fclose(f);
                        }
                    }
                }
                // Passes before skippasses are measured and dumped but not stored. A stored pass
                // with window [150, 1100) sets value = (before + window sum) / 950, and an empty
                // window leaves `before` as it was.
                if (p >= skippasses) {
                    double value = before;
                    for (int32_t i = integonat; i < integoffat; ++i) value += volts[static_cast<size_t>(i)];
                    if (integoffat > integonat) value /= (integoffat - integonat);
                    read.setValue(k, w, static_cast<float>(value));
                }
            }
        }
    }
    // The card is cleared and the LEDs put out after the loops whatever the result; a failing
    // LEDOff here turns any result, -2 included, into -3.
    c.DAQ_Clear(kLumetra2Device);
    if (!LEDOff()) {
        LogDiag("Lumetra2::PlateRead() LEDOff failed.");
        result = -3;
    }
    // With the "debugpr" flag file the finished record's statistics are logged, whatever the
    // result.
    if (unitFlag("debugpr")) logReadStatistics(read);
    return result;
}
