/*
 * Drives a one-channel detector through a data-acquisition library binding that is shared and
 * counted by reference: constructing an object binds it, opening the library for the first
 * reference, and destroying it releases that reference. open() runs initInstr. It reads the timing
 * and gain options, configures the digital and analog ports, switches the LEDs off, checks the
 * door and settles the PMT gain. Only full success sets open_, which PlateRead requires. PlateRead
 * checks the door and gain again. plainRead then lights each well's LED, samples the input and
 * stores one average per well in the CPR. Every wait goes through sleep(), which setSleeper can
 * replace.
 */
#include "DAQDevices/instrument/qpx/Lumetra.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "DAQDevices/instrument/InstrumentRegistry.h"
#include "DAQDevices/instrument/qpx/LumetraPort.h"
#include "communication/utilities/Logger.h"
#include "communication/utilities/OSUtils.h"
#include "core/CLocale.h"
#include "core/CPR.h"
#include "platform/AtomicSave.h"
#include "platform/Path.h"

namespace {

// kDevice is the device argument of the library calls below, and kSampleRate is the rate given to
// every DAQ_Op acquisition.
constexpr int kDevice = 1;
constexpr double kSampleRate = 100000.0;

// A function-local static: all default-constructed objects share this one binding, so the library
// is opened once and its reference count spans them.
Lumetra::Binding& lumetraBinding() {
    static Lumetra::Binding binding;
    return binding;
}

// Empty by default; while it is empty, sleep() does a real thread sleep.
std::function<void(double)>& sleeper() {
    static std::function<void(double)> s;
    return s;
}

// Registration runs during static initialisation; the default constructor names the flag, so the
// variable has a use.
const bool registered = registerInstrumentType("Lumetra", &Lumetra::create);

}  // namespace

Lumetra::Lumetra() : Lumetra(lumetraBinding(), "Lumetra") { (void)registered; }

// Binding happens here. Later methods check bound() before they use the library calls.
Lumetra::Lumetra(Binding& binding, const char* name) : binding_(binding), name_(name) { bind(); }

Lumetra::~Lumetra() { release(); }

Instrument* Lumetra::create() { return new Lumetra; }

int Lumetra::libraryReferences() { return lumetraBinding().references; }

void Lumetra::setSleeper(std::function<void(double seconds)> s) { sleeper() = std::move(s); }

// With a sleeper set, no thread sleep happens, so gain settling and reads can run without real
// delays.
void Lumetra::sleep(double seconds) {
    if (sleeper()) {
        sleeper()(seconds);
        return;
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

// --- library binding --------------------------------------------------------

void Lumetra::bind() {
    Binding& b = binding_;
    // A live binding is only shared: this object counts itself in and takes a reference.
    if (b.references > 0) {
        ++b.references;
        holdsReference_ = true;
        return;
    }
    // A library left open by a binding that missed a call goes first, so
    // that its handle is not lost.
    b.library.close();
    b.calls.clear();
    // When the library cannot be opened, references stays 0 and no calls are bound.
    if (!b.library.open()) {
        LogDiagF("%s:  Couldn't open nidaq32.dll, open will fail.", name_.c_str());
        return;
    }
    b.references = 1;
    // Any entry that cannot be bound drops references back to 0, so a partial binding counts as
    // none. The library stays open until the next bind or release closes it.
    b.calls.bind(b.library, [&](const char* entry) {
        LogDiagF("%s:  could not bind %s from nidaq32.dll.", name_.c_str(), entry);
        b.references = 0;
    });
    holdsReference_ = b.references > 0;
}

void Lumetra::release() {
    Binding& b = binding_;
    // An object whose binding failed holds no reference: it must not take
    // the library from one bound later.
    if (!holdsReference_ && b.references > 0) return;
    holdsReference_ = false;
    // While other holders remain, only the count drops. At the last reference, or after a failed
    // bind (count 0), the library is closed and the calls cleared.
    if (b.references > 1) {
        --b.references;
        return;
    }
    if (b.library.isOpen()) {
        // The handle is cast only to print it in the failure message.
        const unsigned handle = static_cast<unsigned>(reinterpret_cast<uintptr_t>(b.library.handle()));
        if (!b.library.close())
            LogDiagF("%s::~%s():  CloseDLL fails.  nidaq==%08x  nidaqrefcount==%d", name_.c_str(), name_.c_str(),
                     handle, b.references);
    }
    b.calls.clear();
    b.references = 0;
}

// --- the instrument interface -------------------------------------------------

std::string Lumetra::typeName() { return "Lumetra"; }
int Lumetra::channelCount() { return 1; }
int Lumetra::wellCount() { return lumetra::kWells; }

// Wells times channels times (warm_ + read_), plus 4000. With the defaults of warm 1 and read 19,
// that is 20 per well plus 4000.
int Lumetra::plateReadTime() { return wellCount() * channelCount() * (warm_ + read_) + 4000; }

int Lumetra::open(OptionMap& options) { return initInstr(options); }

int Lumetra::close() {
    // Only open_ is cleared; the binding and the device setup stay. PlateRead then returns -1
    // until open runs again.
    open_ = false;
    return 1;
}

std::string Lumetra::unitPath(const std::string& name) const { return kvplat::resolvePath(unitDir_ + "\\" + name); }

bool Lumetra::unitFlag(const char* name) const {
    const std::string base(name);
    // A flag is a file in the unit folder, named either bare or with ".txt"; a zero result from
    // OSUTFileExists counts as present.
    return OSUTFileExists(unitPath(base).c_str()) == 0 || OSUTFileExists(unitPath(base + ".txt").c_str()) == 0;
}

// --- LED controller -----------------------------------------------------------

bool Lumetra::LEDOff() {
    // Writes each value of the off sequence to port 0 in order and stops at the first failing
    // write.
    for (int32_t v : lumetra::ledOffValues())
        if (nd().DIG_Out_Prt(kDevice, 0, v) != 0) return false;
    return true;
}

int Lumetra::SetLEDCtrlChan(int channel) {
    // Returns the status of the first failing port write, or 0 after all succeed.
    for (int32_t v : lumetra::ledChannelValues(channel)) {
        const int16_t status = nd().DIG_Out_Prt(kDevice, 0, v);
        if (status != 0) return status;
    }
    return 0;
}

int Lumetra::LEDOn(int well) {
    // All LEDs go off first, so only this well's LED is lit; an empty value sequence for the well
    // is reported as failure 1.
    if (!LEDOff()) return 1;
    const std::vector<int32_t> values = lumetra::ledOnValues(well);
    if (values.empty()) return 1;
    for (int32_t v : values)
        if (nd().DIG_Out_Prt(kDevice, 0, v) != 0) return 1;
    return 0;
}

// --- gain, door, door LED -------------------------------------------------------

int Lumetra::GetPMTGain(int pmt, float& volts) {
    // Returns -1 when the library is unbound or pmt is outside 0..channelCount()-1; with one
    // channel, only pmt 0 passes.
    if (!bound() || pmt < 0 || pmt >= channelCount()) return -1;
    const int16_t input = static_cast<int16_t>(gainInput(pmt));
    int16_t samples[100] = {};
    // Takes 100 raw samples from this PMT's gain input. A failed acquisition returns -3 and leaves
    // volts untouched.
    if (nd().DAQ_Op(kDevice, input, 1, samples, 100, kSampleRate) != 0) {
        LogDiag("GetPMTGain:: DAQ_Op failed.");
        LogErrorF("LumMon Error: Gain measurement failed for PMT#%d", pmt);
        return -3;
    }
    double sum = 0;
    int good = 0;
    // Samples that fail to scale are left out of the mean. At least 10 must scale: 95 good samples
    // summing to 85.5 V give 0.9 V.
    for (int16_t s : samples) {
        double v = 0;
        if (nd().AI_VScale(kDevice, input, 1, 1.0, 0.0, s, &v) == 0) {
            sum += v;
            ++good;
        }
    }
    if (good < 10) {
        LogErrorF("LumMon Error: Gain measurement failed for PMT#%d", pmt);
        return -1;
    }
    volts = static_cast<float>(sum / good);
    return 0;
}

int Lumetra::setPMTGain(float target, int pmt, int tries) {
    float measured = 0;
    GetPMTGain(pmt, measured);
    // The window is ±5% of the target, so 0.9 V accepts 0.855..0.945 V. Each try writes the
    // target, waits 3 s and measures again. A failed write uses up a try without waiting. When a
    // measurement fails, measured keeps its previous value.
    const double low = 0.95 * target, high = 1.05 * target;
    for (int t = 0; t < tries; ++t) {
        if (measured >= low && measured <= high) return 0;
        if (nd().AO_VWrite(kDevice, static_cast<int16_t>(gainOutput(pmt)), target) != 0) continue;
        sleep(3.0);
        GetPMTGain(pmt, measured);
        if (measured >= low && measured <= high) return 0;
    }
    LogErrorF("LumMon Error: Gain setting failed for PMT#%d:  Tried to set %f and observed %f.", pmt, target, measured);
    return -1;
}

int Lumetra::DoorOpen(bool& open) {
    if (!bound()) return 0;
    int16_t samples[100] = {};
    // A failed acquisition returns 0 and leaves open unchanged; callers treat 0 as a failed query.
    if (nd().DAQ_Op(kDevice, 2, 1, samples, 100, kSampleRate) != 0) return 0;
    double sum = 0;
    bool ok = true;
    for (int16_t s : samples) {
        double v = 0;
        // open is still set when some samples fail to scale, but the result is then 0.
        if (nd().AI_VScale(kDevice, 2, 1, 1.0, 0.0, s, &v) != 0) ok = false;
        sum += v;
    }
    // sum * 0.01 is the mean of the 100 samples. A mean under 2 V, or a sum at or below 0, reads
    // as open; a sum of 450 (mean 4.5 V) reads as closed.
    open = sum <= 0 || sum * 0.01 < 2.0;
    return ok ? 1 : 0;
}

int Lumetra::DoorLED(bool on) {
    using namespace nidaq;
    const DetectorCalls& c = nd();
    if (!bound()) return -1;
    // Switching on makes counter 0 a pulse train from the 100 kHz timebase, with 50 counts for
    // each of its two phases. Switching off resets the counter and unroutes its output. The first
    // failing call returns -1, and later steps are not done.
    if (on) {
        if (c.GPCTR_Control(kDevice, kCounter0, kActionReset) != 0) return -1;
        if (c.Select_Signal(kDevice, kSignalCounter0Out, kSignalCounter0Out, kSpecLowToHigh) != 0) return -1;
        if (c.GPCTR_Set_Application(kDevice, kCounter0, kAppPulseTrain) != 0) return -1;
        if (c.GPCTR_Change_Parameter(kDevice, kCounter0, kParamSource, kTimebase100Khz) != 0) return -1;
        if (c.GPCTR_Change_Parameter(kDevice, kCounter0, kParamCount1, 50) != 0) return -1;
        if (c.GPCTR_Change_Parameter(kDevice, kCounter0, kParamCount2, 50) != 0) return -1;
        if (c.GPCTR_Control(kDevice, kCounter0, kActionProgram) != 0) return -1;
        return 0;
    }
    if (c.GPCTR_Control(kDevice, kCounter0, kActionReset) != 0) return -1;
    if (c.Select_Signal(kDevice, kSignalCounter0Out, kSourceNone, kSpecDontCare) != 0) return -1;
    return 0;
}

// --- open ------------------------------------------------------------------------

int Lumetra::initInstr(OptionMap& options) {
    const char* name = name_.c_str();
    // The result is 1 on success and 0 on any failure.
    if (!bound()) return 0;
    channels_ = channelCount();
    // Analog input 1 carries the first channel; a second channel would use input 3, and -1 marks
    // it unused.
    aiChannels_[0] = 1;
    aiChannels_[1] = channels_ > 1 ? 3 : -1;

    // These defaults apply before the options: gain 0.9 V, warm 1, read 19. gain1 is read only
    // with two channels.
    gain_[0] = gain_[1] = 0.9f;
    warm_ = 1;
    read_ = 19;
    float f = 0;
    int32_t i = 0;
    if (options.getFloat("gain0", f)) gain_[0] = f;
    if (channels_ > 1 && options.getFloat("gain1", f)) gain_[1] = f;
    if (options.getInt("warmtime", i)) warm_ = i;
    if (options.getInt("readtime", i)) read_ = i;
    // A sum above lumetra::kMaxWarmPlusRead is cut by capWarmRead; the values before and after are
    // logged.
    if (warm_ + read_ > lumetra::kMaxWarmPlusRead) {
        LogEventF("The instrument LED warm time (%i) + LED read time (%i) cannot be greater than %i.  These will be "
                  "reset by the software.",
                  warm_, read_, lumetra::kMaxWarmPlusRead);
        LogDiagF("warm = %i, read = %i, max = %i, adjusting", warm_, read_, lumetra::kMaxWarmPlusRead);
        lumetra::capWarmRead(warm_, read_);
        LogEventF("The new instrument LED warm time = %i; LED read time = %i", warm_, read_);
        LogDiagF("warm = %i, read = %i, max = %i, adjusted", warm_, read_, lumetra::kMaxWarmPlusRead);
    }

    LogDiagF("%s:  channelCnt==%d", name, channels_);
    LogDiagF("%s:  AIchannels[0]==%d", name, aiChannels_[0]);
    if (channels_ > 1) LogDiagF("%s:  AIchannels[1]==%d", name, aiChannels_[1]);
    LogDiagF("%s:  gain0==%f", name, gain_[0]);
    if (channels_ > 1) LogDiagF("%s:  gain1==%f", name, gain_[1]);
    LogDiagF("%s:  timeWarm==%d", name, warm_);
    LogDiagF("%s:  timeRead==%d", name, read_);

    const nidaq::DetectorCalls& c = nd();
    uint32_t version = 0;
    int16_t st = c.Get_NI_DAQ_Version(&version);
    if (st != 0) {
        LogDiagF("%s::initInstr(.,.)`Get_NI_DAQ_Version(.) failed, status==%d", name, st);
        return 0;
    }
    LogDiagF("NIDAQ Version:  0x%04x", version);
    uint32_t type = 0, serial = 0;
    // Queries the device type and then the serial number, each into its own variable. The first
    // failing query ends open.
    for (uint32_t info : {nidaq::kInfoDeviceType, nidaq::kInfoSerialNumber}) {
        st = c.Get_DAQ_Device_Info(kDevice, info, info == nidaq::kInfoDeviceType ? &type : &serial);
        if (st != 0) {
            LogDiagF("%s::initInstr(.,.)`Get_DAQ_Device_Info(%d,%d,.) failed, status==%d", name, kDevice,
                     static_cast<int>(info), st);
            return 0;
        }
    }
    LogDiagF("NIDAQ device type: 0x%08x  (%d)", type, static_cast<int>(type));
    LogDiagF("NIDAQ device serial number: 0x%08x  (%d)", serial, static_cast<int>(serial));

    if ((st = c.DIG_Prt_Config(kDevice, 0, 0, 1)) != 0) {
        LogDiagF("DIG_Prt failed; status = %d", st);
        return 0;
    }
    if ((st = c.DIG_Line_Config(kDevice, 0, 0, 1)) != 0) {
        LogDiagF("DLG_ 0,0,0,1 failed; status = %d", st);
        return 0;
    }
    // If the LEDs cannot be switched off, open ends here.
    if (!LEDOff()) {
        LogDiag("initInstr: LEDOff failed.");
        return 0;
    }
    // Analog output 1 drives the first gain and output 0 a second one; setPMTGain writes through
    // gainOutput.
    if ((st = c.AO_Configure(kDevice, 1, 0, 0, 10.0, 0)) != 0) {
        LogDiagF("AO_Configure failed for the gain channel 1; status = %d", st);
        return 0;
    }
    if (channels_ > 1 && (st = c.AO_Configure(kDevice, 0, 0, 0, 10.0, 0)) != 0) {
        LogDiagF("AO_Configure failed for the gain channel 2; status = %d", st);
        return 0;
    }
    if (c.AI_Clear(kDevice) != 0) {
        LogDiag("AI_Clear failed");
        return 0;
    }
    // Each signal input is configured, then inputs 4 and 14, 2 (the one DoorOpen samples) and 12.
    // Any failure ends open.
    for (int k = 0; k < channels_; ++k) {
        if ((st = c.AI_Configure(kDevice, static_cast<int16_t>(aiChannels_[k]), 0, 20, 0, 0)) != 0) {
            LogDiagF("AI_Config failed for DAC %d; status = %d", aiChannels_[k], st);
            return 0;
        }
    }
    if ((st = c.AI_Configure(kDevice, 4, 1, 10, 0, 0)) != 0) {
        LogDiagF("AI_Config failed for the gain checker 1; status = %d", st);
        return 0;
    }
    if (channels_ > 1 && (st = c.AI_Configure(kDevice, 14, 1, 10, 0, 0)) != 0) {
        LogDiagF("AI_oOnfig failed for the gain checker 0; status = %d", st);
        return 0;
    }
    if ((st = c.AI_Configure(kDevice, 2, 1, 10, 0, 0)) != 0) {
        LogDiagF("AI_Config failed for channel 2; status = %d", st);
        return 0;
    }
    if ((st = c.AI_Configure(kDevice, 12, 1, 20, 0, 0)) != 0) {
        LogDiagF("AI_Configure failed for DAC sense %d", st);
        return 0;
    }

    // Its result is not checked here.
    LEDOff();
    bool doorOpen = false;
    if (!DoorOpen(doorOpen)) {
        LogDiagF("%s::open(.):  Door open check fails.", name);
        return 0;
    }
    // Gain is settled only with the door closed; with it open, open still succeeds and the gain is
    // left as it was. A channel that misses its window in 3 tries fails open.
    if (!doorOpen) {
        for (int k = 0; k < channels_; ++k)
            if (setPMTGain(gain_[k], k, 3) != 0) return 0;
    }
    open_ = true;
    return 1;
}

// --- plate read ------------------------------------------------------------------

int Lumetra::PlateRead(CCycler* cycler, LumMonConfig::CPR& read) {
    (void)cycler;
    const char* name = name_.c_str();
    // The codes are -1 when not opened, -3 when the door query fails, -2 when the door is open and
    // -20 when gain will not settle; otherwise plainRead's result is returned.
    if (!open_) {
        LogDiagF("%s::PlateRead: init isn't done yet or failed.", name);
        return -1;
    }
    bool doorOpen = false;
    if (!DoorOpen(doorOpen)) {
        LogDiagF("%s::PlateRead: the door open query failed.", name);
        return -3;
    }
    if (doorOpen) {
        LogDiagF("%s::PlateRead: failing because the door is open.", name);
        return -2;
    }
    for (int k = 0; k < channels_; ++k)
        if (setPMTGain(gain_[k], k, 3) != 0) return -20;
    return plainRead(read);
}

int Lumetra::plainRead(LumMonConfig::CPR& read) {
    const char* name = name_.c_str();
    // With flipleds present, the LED for lumetra::flippedWell(w) is lit, but the value is still
    // stored under w.
    const bool flip = unitFlag("flipleds");
    if (flip) LogDiag("Flipping sides of LED array in plate read.");

    const int nchan = channels_;
    // With no channels, 0 is returned before the read is resized.
    if (nchan < 1) return 0;
    read.resize(lumetra::kWells, nchan);
    read.clear();
    // Times become sample counts at 100 per unit, split over the channels. Warm 1, read 19 and one
    // channel give 100 warm-up and 1900 integration samples, so n = 2000; any remainder is
    // dropped.
    const int warm = warm_ * 100 / nchan;
    const int integ = read_ * 100 / nchan;
    if ((warm_ * 100) % nchan != 0) LogDiagF("%s::PlateRead:  warm%%nchan!=0, truncating warmsamp.", name);
    if ((read_ * 100) % nchan != 0) LogDiagF("%s::PlateRead:  integsamp%%nchan!=0, truncating warmsamp.", name);
    const int n = warm + integ;
    // With no samples, 0 is returned and the read stays cleared.
    if (n < 1) return 0;
    if (read.colours() != nchan || read.wells() != lumetra::kWells) return -1;

    std::vector<int16_t> samples(static_cast<size_t>(n));
    std::vector<double> volts(static_cast<size_t>(n));
    const nidaq::DetectorCalls& c = nd();
    for (int k = 0; k < nchan; ++k) {
        // The inputs are configured again before each read; a failure returns -3 before any LED is
        // lit.
        const int16_t st = c.AI_Configure(kDevice, static_cast<int16_t>(aiChannels_[k]), 0, 20, 0, 0);
        if (st != 0) {
            LogDiagF("AI_Config failed for %d; status = %d", aiChannels_[k], st);
            return -3;
        }
    }
    // The pauses around DAQ_Clear go through sleep(), so a test sleeper skips them.
    sleep(0.05);
    c.DAQ_Clear(kDevice);
    sleep(0.05);

    int result = 0;
    // Both loops stop at the first non-zero result; the final LEDOff below still runs.
    for (int k = 0; k < nchan && result == 0; ++k) {
        const int16_t input = static_cast<int16_t>(aiChannels_[k]);
        int st = SetLEDCtrlChan(k);
        if (st != 0) {
            LogDiagF("%s::PlateRead():  SetLEDCtrlChan(%d): status=%d", name, k, st);
            result = -3;
            break;
        }
        for (int w = 0; w < lumetra::kWells && result == 0; ++w) {
            bool doorOpen = false;
            // The door is checked before every well. An open door stops the read with -2, and the
            // remaining wells keep their cleared values.
            if (!DoorOpen(doorOpen)) {
                LogDiagF("%s::PlateRead() DoorOpen() failed", name);
                result = -3;
                break;
            }
            if (doorOpen) {
                result = -2;
                break;
            }
            std::fill(samples.begin(), samples.end(), 0);
            std::fill(volts.begin(), volts.end(), 0.0);
            st = LEDOn(flip ? lumetra::flippedWell(w) : w);
            if (st != 0) {
                LogDiagF("%s::PlateRead() LEDOn: status = %d", name, st);
                result = -3;
                break;
            }
            // n samples are taken while the LED is lit. The LED goes off before scaling, so it is
            // not left on during the conversion.
            st = c.DAQ_Op(kDevice, input, -1, samples.data(), static_cast<uint32_t>(n), kSampleRate);
            if (st != 0) {
                LogDiagF("%s::PlateRead() DAQ_Op: w=%d,c=%d,status=%d", name, w, k, st);
                c.DAQ_Clear(kDevice);
                result = -3;
                break;
            }
            if (!LEDOff()) {
                LogDiagF("%s::PlateRead() LEDOff failed:  w=%d,c=%d", name, w, k);
                result = -3;
                break;
            }
            st = c.DAQ_VScale(kDevice, input, -1, 1.0, 0.0, static_cast<uint32_t>(n), samples.data(), volts.data());
            if (st != 0) {
                LogDiagF("%s::PlateRead() DAQ_VScale: w=%d,c=%d,status=%d", name, w, k, st);
                c.DAQ_Clear(kDevice);
                result = -3;
                break;
            }
            // The divisor is every sample, the warm-up ones included.
            double sum = 0;
            // Only samples from warm on are summed: 1900 samples at 0.5 V over n = 2000 give
            // 0.475.
            for (int s = warm; s < n; ++s) sum += volts[static_cast<size_t>(s)];
            read.setValue(k, w, static_cast<float>(sum / n));

            if (unitFlag("bigdump")) {
                // The series number rises at the first well of the first channel, so all files of
                // one plate read share it.
                if (w == 0 && k == 0) ++binding_.dumpSeries;
                std::string text = "\"SmpIdx\",\"Volts\"\n";
                {
                    // The C locale keeps a point as the decimal separator in %lf, whatever the
                    // process locale.
                    kvcore::CLocaleScope cLocale;
                    char line[64];
                    for (int s = 0; s < n; ++s) {
                        std::snprintf(line, sizeof line, "%6d,%10.4lf\n", s, volts[static_cast<size_t>(s)]);
                        text += line;
                    }
                }
                char file[64];
                // The name is the row letter, column, channel and series: well 13, channel 0,
                // series 2 gives B02_ch01_002.csv.
                std::snprintf(file, sizeof file, "%c%02d_ch%02d_%03d.csv", 'A' + w / 12, w % 12 + 1, k + 1,
                              binding_.dumpSeries);
                // The save goes to the D: trace folder and falls back to C: only when that save
                // fails.
                if (!kvplat::saveFile(kvplat::resolvePath(std::string("D:\\lm2trace\\") + file), text))
                    kvplat::saveFile(kvplat::resolvePath(std::string("C:\\lm2trace\\") + file), text);
            }
        }
    }
    // The LEDs are switched off again even after a failed or interrupted read; a failure here
    // overrides the result with -3.
    if (!LEDOff()) {
        LogDiagF("%s::PlateRead() LEDOff failed.", name);
        result = -3;
    }
    if (unitFlag("debugpr")) logReadStatistics(read);
    return result;
}

void Lumetra::logReadStatistics(const LumMonConfig::CPR& read) {
    LogDiag("Plate read info (raw data, hot off the presses):");
    for (int k = 0; k < read.colours(); ++k) {
        // Per colour: min starts at 10000 and max at 0. The deviation is the population one, from
        // mean of squares minus squared mean. Max/min is -1 when min is 0 or below.
        double n = 0, lo = 10000, hi = 0, sum = 0, squares = 0;
        for (int w = 0; w < read.wells(); ++w) {
            const double v = read.value(k, w);
            n += 1;
            if (v < lo) lo = v;
            if (v > hi) hi = v;
            sum += v;
            squares += v * v;
        }
        const double avg = n > 0 ? sum / n : -1;
        const double var = n > 0 ? squares / n - avg * avg : -1;
        const double sd = var >= 0 ? std::sqrt(var) : -1;
        const double ratio = lo > 0 ? hi / lo : -1;
        LogDiagF("   N=%3f   min==%8.3f   max=%8.3f   avg=%8.3f   sd=%8.3f   max/min=%8.3f", n, lo, hi, avg, sd, ratio);
    }
}
