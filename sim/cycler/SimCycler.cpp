/*
 * Simulates a thermal cycler that answers text command lines and models block, sample and lid
 * temperatures over a simulated clock. Bytes reach SimSession::feed, which cuts them into lines
 * for handleLine; under the one mutex the clock catches up, handleLocked splits a line into ';'
 * items, dispatchItem finds each handler in commands_ (filled by installCommands), and the joined
 * answer returns to deliver, which writes it to the session sink at once or queues it. A ticker
 * thread started in the constructor wakes every 10 ms or on notify, advances the real-time clock,
 * saves the bench state and sends queued answers. Faults from applyControl or setFaults change
 * replies, and the program run walks lines and loops as advanceLocked reaches each ramp or hold
 * end.
 */
#include "sim/cycler/SimCycler.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <sstream>

#include "DAQDevices/instrument/DeviceConstants.h"
#include "sim/bench/BenchState.h"

namespace kvsim {

namespace {

// Hold time of a line with time 0 and the time to the next event when none is due; std::min in
// advanceLocked never picks it over a finite step.
constexpr double kForever = std::numeric_limits<double>::infinity();

// Goes through unsigned char so that bytes above 127 never reach std::toupper as negative values.
std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Strips only space, tab, CR and LF from both ends; an all-blank text gives an empty string.
std::string trim(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n')) --e;
    return s.substr(b, e - b);
}

// Digits are not keyword characters, so "UNIT2" and "UNIT 2" both split into keyword "UNIT" and
// arguments "2".
bool keywordChar(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '*' || c == '?' || c == '_';
}

// Splits an item into its keyword (upper case) and its arguments (trimmed).
void splitItem(const std::string& item, std::string& keyword, std::string& args) {
    // Example: "serialee? 10,4" gives keyword "SERIALEE?" and arguments "10,4".
    size_t i = 0;
    while (i < item.size() && keywordChar(item[i])) {
        ++i;
        // A '?' ends the keyword and stays in it, so "BLOCKTEMP?X" gives "BLOCKTEMP?" with
        // arguments "X".
        if (item[i - 1] == '?') break;
    }
    // Keywords are compared upper case everywhere, which makes commands case-insensitive.
    keyword = upper(item.substr(0, i));
    args = trim(item.substr(i));
}

// The quoted names of an argument text, in order ("\"LMRUN\",\"MAIN\"").
std::vector<std::string> quotedNames(const std::string& args) {
    // Names are upper-cased; a last quote with no partner is dropped. Example: "\"lmrun\",ON"
    // gives {"LMRUN"}.
    std::vector<std::string> names;
    size_t pos = 0;
    while ((pos = args.find('"', pos)) != std::string::npos) {
        size_t end = args.find('"', pos + 1);
        if (end == std::string::npos) break;
        names.push_back(upper(args.substr(pos + 1, end - pos - 1)));
        pos = end + 1;
    }
    return names;
}

// Integers of an argument text separated by blanks and commas.
std::vector<int> integers(const std::string& args) {
    // Blanks and commas before each number are skipped; reading ends, keeping what was read, at
    // the first place simParseInt rejects.
    std::vector<int> out;
    size_t pos = 0;
    while (pos < args.size()) {
        while (pos < args.size() && (args[pos] == ' ' || args[pos] == ',')) ++pos;
        int v = 0;
        if (pos >= args.size() || !simParseInt(args, pos, v)) break;
        out.push_back(v);
    }
    return out;
}

// The last record of a page: an Intel HEX end-of-file record or a
// Motorola S7/S8/S9 end record.
bool lastRecord(const std::string& record) {
    // An Intel HEX record is ':' then byte count, address and a two-digit record type at offsets 7
    // and 8; type "01" ends the file, so shorter records never count.
    if (record.size() >= 9 && record[0] == ':') return record.compare(7, 2, "01") == 0;
    if (record.size() >= 2 && (record[0] == 'S' || record[0] == 's'))
        return record[1] == '7' || record[1] == '8' || record[1] == '9';
    return false;
}

// Built once; installCommands binds each keyword here to statusItem.
const std::set<std::string>& statusKeywords() {
    static const std::set<std::string> k = {"BLOCKTEMP?", "CALCTEMP?", "LIDTEMP?", "CYCLES?", "CNUMBER?",
                                            "SNUMBER?",   "PTIME?",    "STIME?"};
    return k;
}

}  // namespace

// ---------------------------------------------------------------- sessions

void SimSession::feed(const char* data, size_t length) {
    // pending_ keeps a partial line across calls until its '\n' arrives.
    pending_.append(data, length);
    size_t at;
    while ((at = pending_.find('\n')) != std::string::npos) {
        std::string line = pending_.substr(0, at);
        pending_.erase(0, at + 1);
        // A trailing CR is removed so CRLF and LF lines read alike.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::optional<std::string> answer = cycler_->handleLine(line);
        // self_ is weak; if the session has already gone, deliver gets null and sends nothing.
        if (answer) cycler_->deliver(self_.lock(), *answer);
    }
    // A leftover with no newline longer than kMaxLine is thrown away whole, so the next bytes
    // start a fresh line.
    if (pending_.size() > SimCycler::kMaxLine) pending_.clear();
}

// ------------------------------------------------------------ construction

SimCycler::SimCycler(SimCyclerOptions options) : options_(std::move(options)) {
    state_.version = options_.version;
    // Every EEPROM byte starts at 0xFF, then the heated-lid parameters are written at their
    // addresses.
    state_.eeprom.assign(kvdev::kSerialEepromSize, 0xFF);
    for (const auto& p : kvdev::kHeatedLidParams) state_.eeprom[p.address] = p.value;
    // lidLoaded holds the values in kHeatedLidParams order, the same order LOADORBEL copies and
    // ACS? sums.
    for (const auto& p : kvdev::kHeatedLidParams) state_.lidLoaded.push_back(state_.eeprom[p.address]);
    // Handlers must exist before the ticker thread can pass any line through.
    installCommands();
    // Set before the thread starts so the first catch-up measures from construction.
    lastReal_ = std::chrono::steady_clock::now();
    ticker_ = std::thread([this] { tick(); });
}

// stop_ is set under the mutex and the wait woken, and the thread joined before members go away,
// since tick uses this.
SimCycler::~SimCycler() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    if (ticker_.joinable()) ticker_.join();
}

// Reads the first three characters of the model as decimal digits, e.g. "123X" gives 123; a model
// under three characters gives 0.
int SimCycler::modelCode() const {
    const std::string& m = options_.model;
    if (m.size() < 3) return 0;
    return (m[0] - '0') * 100 + (m[1] - '0') * 10 + (m[2] - '0');
}

std::shared_ptr<SimSession> SimCycler::openSession(SimSession::Sink sink) {
    // self_ lets feed hand deliver a shared pointer to its own session.
    std::shared_ptr<SimSession> s(new SimSession(this, std::move(sink)));
    s->self_ = s;
    return s;
}

// The keyword is upper-cased and any handler of that keyword, built-in ones included, is replaced.
void SimCycler::registerCommand(const std::string& keyword, Handler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    commands_[upper(keyword)] = std::move(handler);
}

// The fallback receives the whole item, and only for keywords with no handler; it then takes over
// the flash-prefix and unknown-query answers too.
void SimCycler::setFallback(Handler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    fallback_ = std::move(handler);
}

// ------------------------------------------------------------------ faults

SimCyclerFaults SimCycler::faults() {
    // Returns a copy taken under the lock; changing it does not affect the cycler.
    std::lock_guard<std::mutex> lock(mutex_);
    return faults_;
}

void SimCycler::setFaults(const SimCyclerFaults& faults) {
    std::lock_guard<std::mutex> lock(mutex_);
    faults_ = faults;
}

void SimCycler::editFaults(const std::function<void(SimCyclerFaults&)>& edit) {
    // edit runs with the non-recursive mutex held, so it must not call any SimCycler method that
    // locks again.
    std::lock_guard<std::mutex> lock(mutex_);
    edit(faults_);
}

void SimCycler::setEeprom(int address, int value) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Out-of-range addresses are ignored; the value keeps its low 8 bits, so -1 stores 255 and
    // 0x1FF stores 0xFF.
    if (address >= 0 && address < static_cast<int>(state_.eeprom.size())) state_.eeprom[address] = value & 0xFF;
}

bool SimCycler::applyControl(const std::string& text, std::string* error) {
    // Starts from default faults, so every switch not named in the text returns to its default.
    SimCyclerFaults f;
    std::vector<std::pair<int, int>> eeprom;
    std::istringstream in(text);
    std::string raw;
    int number = 0;
    // Errors name the 1-based line number of the text; on any failure nothing is applied.
    auto fail = [&](const std::string& why) {
        if (error) *error = "line " + std::to_string(number) + ": " + why;
        return false;
    };
    while (std::getline(in, raw)) {
        ++number;
        std::string line = trim(raw);
        // Blank lines and lines starting with '#' are skipped but still counted for error numbers.
        if (line.empty() || line[0] == '#') continue;
        size_t sp = line.find_first_of(" \t");
        std::string key = line.substr(0, sp);
        std::string rest = sp == std::string::npos ? std::string() : trim(line.substr(sp));
        // Every line's rest is also read as integers, for the switches that take numbers.
        std::vector<int> nums = integers(rest);
        if (key == "errors") {
            // Codes from several "errors" lines add up; repeats of one code are kept once if the
            // container is a set.
            for (int c : nums) f.errors.insert(c);
        } else if (key == "errors-reply") {
            f.errorsReply = rest;
        } else if (key == "silent") {
            // Form: "silent KEYWORD [count]". Example "silent CYCLES? 2" leaves the next two
            // answered lines that start with CYCLES? unanswered.
            size_t s2 = rest.find_first_of(" \t");
            std::string kw = upper(rest.substr(0, s2));
            if (kw.empty()) return fail("silent needs a keyword");
            // "STATUS" stands for the block temperature query.
            if (kw == "STATUS") kw = "BLOCKTEMP?";
            // Without a count the keyword stays silent for good: silenced never decrements a
            // negative count.
            int n = -1;
            if (s2 != std::string::npos) {
                std::vector<int> c = integers(rest.substr(s2));
                if (c.empty()) return fail("silent count does not read");
                n = c[0];
            }
            f.silent[kw] = n;
        } else if (key == "late") {
            // Form: "late ms [count]"; without a count every answer is delayed.
            if (nums.empty()) return fail("late needs milliseconds");
            f.lateMs = nums[0];
            f.lateCount = nums.size() > 1 ? nums[1] : -1;
        } else if (key == "nine-fields") {
            // The bare switch turns it on; "0" turns it off. no-eeprom and answer-empty read the
            // same way.
            f.nineFieldsIdle = nums.empty() || nums[0] != 0;
        } else if (key == "lidtype-reply") {
            f.lidTypeReply = rest;
        } else if (key == "flash-error") {
            if (nums.empty()) return fail("flash-error needs a record number");
            f.flashErrorRecord = nums[0];
        } else if (key == "no-eeprom") {
            f.noEeprom = nums.empty() || nums[0] != 0;
        } else if (key == "acs-reply") {
            f.acsReply = rest;
        } else if (key == "block-reply") {
            f.blockReply = rest;
        } else if (key == "answer-empty") {
            f.answerEmpty = nums.empty() || nums[0] != 0;
        } else if (key == "extra-line") {
            f.extraLine = rest;
        } else if (key == "listing-reply") {
            f.listingReply = rest;
        } else if (key == "eeprom") {
            // The address is checked here; the value is masked to 8 bits when applied.
            if (nums.size() < 2 || nums[0] < 0 || nums[0] >= kvdev::kSerialEepromSize)
                return fail("eeprom needs an address and a value");
            eeprom.push_back({nums[0], nums[1]});
        } else {
            // Any unknown key rejects the whole text.
            return fail("unknown switch \"" + key + "\"");
        }
    }
    // Faults and EEPROM writes are applied together under one lock, after the whole text has
    // parsed.
    std::lock_guard<std::mutex> lock(mutex_);
    faults_ = f;
    for (auto [a, v] : eeprom) state_.eeprom[a] = v & 0xFF;
    return true;
}

// ------------------------------------------------------------------- clock

void SimCycler::setManualClock(bool manual) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Leaving manual mode resets the real-time base, so time spent in manual mode is not replayed
    // on the next catch-up.
    if (!manual && manualClock_) lastReal_ = std::chrono::steady_clock::now();
    manualClock_ = manual;
}

void SimCycler::advance(double simSeconds) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Ignored unless the clock is manual and the step is positive.
    if (manualClock_ && simSeconds > 0) advanceLocked(simSeconds);
}

double SimCycler::simTime() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Catches up first so the value matches real time elapsed so far.
    catchUpLocked();
    return state_.simTime;
}

void SimCycler::catchUpLocked() {
    if (manualClock_) return;
    auto now = std::chrono::steady_clock::now();
    // Real seconds since the last catch-up times options_.speed, e.g. 0.2 s at speed 10 advances 2
    // simulated seconds.
    double real = std::chrono::duration<double>(now - lastReal_).count();
    lastReal_ = now;
    if (real > 0) advanceLocked(real * options_.speed);
}

void SimCycler::tick() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
        // Wakes after 10 ms or when handleLine notifies, whichever comes first.
        changed_.wait_for(lock, std::chrono::milliseconds(10));
        if (stop_) break;
        catchUpLocked();
        // Temperatures change even with no traffic, so the bench file is refreshed from here too.
        saveBenchLocked(false);
        auto now = std::chrono::steady_clock::now();
        std::vector<Delivery> due;
        // Due deliveries are moved out in queue order and the rest left for later ticks.
        for (auto it = deliveries_.begin(); it != deliveries_.end();) {
            if (it->due <= now) {
                due.push_back(std::move(*it));
                it = deliveries_.erase(it);
            } else {
                ++it;
            }
        }
        if (due.empty()) continue;
        // The sink runs with the lock released so it may call back into the cycler; sessions that
        // have gone are skipped.
        lock.unlock();
        for (Delivery& d : due)
            if (auto s = d.session.lock()) s->sink_(d.bytes);
        lock.lock();
    }
}

// ------------------------------------------------------------ observation

std::vector<std::string> SimCycler::receivedLines() {
    // Returns a copy, so callers may keep it while new lines arrive.
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

void SimCycler::clearReceivedLines() {
    std::lock_guard<std::mutex> lock(mutex_);
    received_.clear();
}

// Catches up the clock first so the snapshot is current.
SimCyclerStatus SimCycler::status() {
    std::lock_guard<std::mutex> lock(mutex_);
    catchUpLocked();
    return statusLocked();
}

SimCyclerStatus SimCycler::statusLocked() const {
    SimCyclerStatus s;
    const SimRun& r = state_.run;
    s.block = state_.block;
    s.sample = state_.sample;
    s.lid = state_.lid;
    s.running = r.running;
    // Paused is reported only while a program runs.
    s.paused = r.running && r.paused;
    s.serviceMode = state_.serviceMode;
    s.keypadOn = state_.keypadOn;
    s.flashMode = state_.flash.active;
    s.lidType = state_.lidType;
    s.version = state_.version;
    if (r.running) {
        // Lines are reported 1-based.
        s.line = r.index + 1;
        // Pass and passes come from the nearest loop enclosing the current line.
        int loop = innermostLoop(r.index);
        if (loop >= 0) {
            const SimProgramLine& g = r.program.lines[loop];
            auto it = r.loopsLeft.find(loop);
            // A GOTO with count n runs its body n + 1 times. Example: count 29 gives passes 30;
            // with 25 jumps left the line is on pass 5. Before the GOTO is first reached there is
            // no entry, so pass 1.
            s.pass = it == r.loopsLeft.end() ? 1 : g.count - it->second + 1;
            s.passes = g.count + 1;
        } else {
            s.pass = 1;
            s.passes = 1;
        }
        s.cyclesDone = r.cyclesDone;
        s.programTime = r.programTime;
        s.stepTime = r.stepTime;
        s.stepText = r.program.lines[r.index].text();
    } else {
        s.cyclesDone = r.cyclesDone;
        // Idle, the times come from a running incubation; otherwise they stay at SimCyclerStatus
        // defaults.
        if (state_.incubating) {
            s.programTime = state_.incubateTime;
            s.stepTime = state_.incubateStepTime;
        }
    }
    return s;
}

// Restarts both incubation timers; INCUBATE and INCUBATEHOT call it with the lock held.
void SimCycler::startIncubation() {
    state_.incubating = true;
    state_.incubateTime = 0.0;
    state_.incubateStepTime = 0.0;
}

bool SimCycler::waitUntil(const std::function<bool(const SimCyclerStatus&)>& predicate, int limitMs) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    for (;;) {
        // The predicate is tested at least once, even with a limit of 0.
        if (predicate(status())) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        // Each poll goes through status(), so the real-time clock advances while waiting.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void SimCycler::saveBenchLocked(bool force) {
    // No bench path means no bench file.
    if (options_.bench.empty()) return;
    SimCyclerStatus s = statusLocked();
    BenchState b;
    b.block = s.block;
    b.sample = s.sample;
    b.lid = s.lid;
    b.line = s.line;
    b.pass = s.pass;
    b.cycles = s.cyclesDone;
    b.lidType = s.lidType;
    b.running = s.running;
    std::string text = formatBenchState(b);
    // Unchanged formatted text is never rewritten.
    if (text == lastBenchText_) return;
    // Temperatures change all the time: write them at most every 50 ms, but
    // a change of line, pass, cycles or state at once.
    BenchState last = parseBenchState(lastBenchText_);
    // An empty last text, before the first save, counts as a structural change.
    bool structural = lastBenchText_.empty() || last.line != b.line || last.pass != b.pass ||
                      last.cycles != b.cycles || last.running != b.running || last.lidType != b.lidType;
    auto now = std::chrono::steady_clock::now();
    // force skips only the 50 ms limit, never the unchanged-text check.
    if (!force && !structural && now - lastBenchSave_ < std::chrono::milliseconds(50)) return;
    // The last text and time change only on a successful save, so a failed write is retried on the
    // next tick.
    if (saveBenchState(options_.bench, b)) {
        lastBenchText_ = text;
        lastBenchSave_ = now;
    }
}

// ----------------------------------------------------------------- lines

std::optional<std::string> SimCycler::handleLine(const std::string& line) {
    std::optional<std::string> answer;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The clock catches up before the line is handled, so answers reflect the current
        // simulated time.
        catchUpLocked();
        answer = handleLocked(line);
        saveBenchLocked(false);
    }
    // Notified after the lock is released, waking the ticker to save and send promptly.
    changed_.notify_all();
    return answer;
}

void SimCycler::deliver(const std::shared_ptr<SimSession>& session, const std::string& given) {
    // A null session, from a session already gone, gets nothing.
    if (!session) return;
    std::string answer = given;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The extra line goes out before the answer, as its own CRLF line.
        if (!faults_.extraLine.empty()) answer = faults_.extraLine + "\r\n" + answer;
        // lateCount counts down to 0 when positive and never when negative. Example "late 200 2":
        // the next two answers are queued 200 ms, later ones sent at once.
        if (faults_.lateCount != 0 && faults_.lateMs > 0) {
            if (faults_.lateCount > 0) --faults_.lateCount;
            deliveries_.push_back(
                {std::chrono::steady_clock::now() + std::chrono::milliseconds(faults_.lateMs), session, answer + "\r\n"});
            return;
        }
    }
    // Sent outside the lock; every answer ends in CRLF.
    session->sink_(answer + "\r\n");
}

bool SimCycler::silenced(const std::string& keyword) {
    auto it = faults_.silent.find(keyword);
    // A count used up to 0 stays in the map but no longer silences.
    if (it == faults_.silent.end() || it->second == 0) return false;
    // Runs under the mutex, called from handleLocked.
    if (it->second > 0) --it->second;
    return true;
}

std::optional<std::string> SimCycler::handleLocked(const std::string& rawLine) {
    std::string line = rawLine;
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
    // A line of only blanks counts as empty.
    std::string t = trim(line);
    // Empty lines are not recorded; they get an empty answer only with answer-empty set.
    if (t.empty()) return faults_.answerEmpty ? std::optional<std::string>(std::string()) : std::nullopt;
    // A long demo run keeps the newest lines only.
    if (received_.size() >= kMaxReceived) received_.erase(received_.begin(), received_.begin() + kMaxReceived / 2);
    // When kMaxReceived is reached the oldest half is dropped; the line is recorded without its
    // line ending but untrimmed.
    received_.push_back(line);

    // An open flash page takes every line as one of its records.
    if (state_.flash.pageOpen) return flashLine(t);

    // A flash page takes the trimmed text whole; otherwise the line is cut at each ';' into items
    // handled in order.
    std::vector<std::string> answers;
    std::string first;
    size_t start = 0;
    for (;;) {
        size_t semi = t.find(';', start);
        std::string item = trim(t.substr(start, semi == std::string::npos ? std::string::npos : semi - start));
        if (!item.empty()) {
            // The keyword of the first non-empty item decides whether the whole line is silenced.
            if (first.empty()) {
                std::string args;
                splitItem(item, first, args);
            }
            // Items answered with nothing add nothing to the joined answer.
            if (std::optional<std::string> a = dispatchItem(item)) answers.push_back(*a);
        }
        if (semi == std::string::npos) break;
        start = semi + 1;
    }
    // Every item has run even when the answer is silenced; a silent count is used only by lines
    // that have an answer.
    if (answers.empty() || silenced(first)) return std::nullopt;
    // Example: "BLOCKTEMP?;LIDTEMP?" gives the two temperatures joined by ';'.
    std::string joined = answers[0];
    for (size_t i = 1; i < answers.size(); ++i) joined += ";" + answers[i];
    return joined;
}

std::optional<std::string> SimCycler::dispatchItem(const std::string& item) {
    std::string keyword, args;
    // Splits again here because the keyword is needed for each item, not just the first.
    splitItem(item, keyword, args);
    // Lines of a program being entered.
    if (state_.editing && keyword != "END" && keyword != "HOTLID") {
        // While a program is being entered, every keyword but END and HOTLID is first offered to
        // it.
        SimProgram& p = *state_.editing;
        // Only BLOCK and CALC are kept as methods; other values are ignored without answer.
        if (keyword == "METHOD") {
            std::string m = upper(args);
            if (m == "BLOCK" || m == "CALC") p.method = m;
            return std::nullopt;
        }
        // VESSEL lines are taken and ignored.
        if (keyword == "VESSEL") return std::nullopt;
        // VOLUME keeps the first integer; a value that does not read leaves the volume unset.
        if (keyword == "VOLUME") {
            size_t pos = 0;
            int v = 0;
            if (simParseInt(args, pos, v)) {
                p.hasVolume = true;
                p.volume = v;
            }
            return std::nullopt;
        }
        // A line addLine rejects falls through to the ordinary commands below.
        if (p.addLine(keyword, args)) return std::nullopt;
    }
    // Ordinary handlers; HOTLID and END always arrive here while editing.
    auto it = commands_.find(keyword);
    if (it != commands_.end()) return it->second(args);
    // The fallback sees the whole item, keyword included.
    if (fallback_) return fallback_(item);
    // Flash page commands: any other line that begins with "flash".
    if (keyword.rfind("FLASH", 0) == 0 && keyword.back() != '?') return commands_["FLASH"](item.substr(5));
    // Unknown queries answer ERROR; unknown commands get no answer.
    if (!keyword.empty() && keyword.back() == '?') return std::string("ERROR");
    return std::nullopt;
}

// Only keywords of statusKeywords arrive here; the last case stands for STIME?.
std::string SimCycler::statusItem(const std::string& keyword) {
    SimCyclerStatus s = statusLocked();
    if (keyword == "BLOCKTEMP?") return simFixed(s.block, 1);
    if (keyword == "CALCTEMP?") return simFixed(s.sample, 1);
    if (keyword == "LIDTEMP?") return simFixed(s.lid, 1);
    if (keyword == "CYCLES?") return std::to_string(s.passes);
    if (keyword == "CNUMBER?") return std::to_string(s.pass);
    if (keyword == "SNUMBER?") return std::to_string(s.line);
    if (keyword == "PTIME?") return simFixed(s.programTime, 1);
    return simFixed(s.stepTime, 1);  // STIME?
}

// --------------------------------------------------------------- commands

void SimCycler::installCommands() {
    // Handlers run with the mutex held, since they are called from handleLocked.
    auto& c = commands_;
    State& st = state_;
    // Reads service mode at call time, not at install time.
    auto service = [this] { return state_.serviceMode; };

    c["*IDN?"] = [this](const std::string&) -> std::optional<std::string> {
        // A configured identification replaces the whole built answer.
        if (!options_.identification.empty()) return options_.identification;
        // A cycler of several units names the selected one in its serial.
        const std::string unit = options_.units > 0 ? "-U" + std::to_string(unit_) : std::string();
        // Form: vendor,HXC-model,serial[-Uunit],version; with units configured and unit 2 selected
        // the serial reads "<serial>-U2".
        return options_.vendor + ",HXC-" + options_.model + "," + std::to_string(options_.serial) + unit + "," +
               state_.version;
    };
    c["ASN?"] = [this](const std::string&) -> std::optional<std::string> {
        // A configured fitted flag wins over the no-eeprom fault; not fitted gives the starred
        // error text.
        if (options_.orbelFitted) return *options_.orbelFitted ? options_.orbelSerial : "*ERROR: NO EEPROM";
        if (faults_.noEeprom) return std::string("ERROR: NO EEPROM");
        return options_.orbelSerial;
    };
    c["ORBELSN?"] = [this](const std::string&) -> std::optional<std::string> {
        if (options_.orbelFitted) return *options_.orbelFitted ? options_.orbelSerial : "*ERROR: NO EEPROM";
        // Without the fitted flag, only the Orbel model has this query.
        if (modelCode() != kvdev::kOrbelModel) return std::string("ERROR");
        if (faults_.noEeprom) return std::string("ERROR: NO EEPROM");
        return options_.orbelSerial;
    };
    c["SOFTWARE?"] = [this, service](const std::string&) -> std::optional<std::string> {
        // Answered in service mode or with softwareAlways; otherwise ERROR.
        return service() || options_.softwareAlways ? state_.version : std::string("ERROR");
    };
    c["BASESN?"] = [this](const std::string&) -> std::optional<std::string> {
        return options_.baseSerial.empty() ? std::string("*ERROR") : options_.baseSerial;
    };
    // ERROR when the fitted flag is unset, "N/A" when set to not fitted.
    c["ORBELID?"] = [this](const std::string&) -> std::optional<std::string> {
        if (!options_.orbelFitted) return std::string("ERROR");
        return *options_.orbelFitted ? options_.orbelId : std::string("N/A");
    };
    c["UNIT"] = [this](const std::string& args) -> std::optional<std::string> {
        std::vector<int> n = integers(args);
        // A cycler with no units gives no answer at all, whatever the arguments.
        if (options_.units == 0) return std::nullopt;
        if (n.empty() || n[0] < 1 || n[0] > options_.units) return std::string("ERROR");
        unit_ = n[0];
        // Selecting a unit selects block 1 again.
        block_ = 1;
        return std::string("OK");
    };
    c["BLOCK?"] = [this](const std::string&) -> std::optional<std::string> {
        if (faults_.blockReply) return *faults_.blockReply;
        // With no bays the answer is blockLetter, or ERROR when that is empty.
        if (options_.bays == 0) return options_.blockLetter.empty() ? std::string("ERROR") : options_.blockLetter;
        return std::to_string(block_) + ",A";
    };
    c["TESTMODE"] = [&st](const std::string& args) -> std::optional<std::string> {
        std::vector<int> n = integers(args);
        // Other values leave service mode as it is; TESTMODE never answers.
        if (!n.empty() && n[0] == kvdev::kServiceModeOn) st.serviceMode = true;
        if (!n.empty() && n[0] == kvdev::kServiceModeOff) st.serviceMode = false;
        return std::nullopt;
    };
    c["TESTMODE?"] = [&st](const std::string&) -> std::optional<std::string> {
        return std::string(st.serviceMode ? "1" : "0");
    };
    // The state in one line: the block ("A"), then what it does and the
    // block temperature.
    c["STATUS?"] = [this](const std::string&) -> std::optional<std::string> {
        // Example answer: "A;RUNNING;" then the block temperature to one decimal.
        SimCyclerStatus s = statusLocked();
        return std::string("A;") + (s.running ? (s.paused ? "PAUSED" : "RUNNING") : "IDLE") + ";" +
               simFixed(s.block, 1);
    };
    // Block status register: 0 when nothing runs.
    c["BSR?"] = [&st](const std::string&) -> std::optional<std::string> {
        // Paused still reads 1: only running is tested.
        return std::string(st.run.running ? "1" : "0");
    };
    // k is captured by value so each handler keeps its own keyword.
    for (const std::string& k : statusKeywords())
        c[k] = [this, k](const std::string&) -> std::optional<std::string> { return statusItem(k); };
    c["STEP?"] = [this](const std::string&) -> std::optional<std::string> {
        if (state_.run.running) return state_.run.program.lines[state_.run.index].text();
        // Idle, the answer "HOLD 0" comes only with nine-fields set; otherwise there is no answer.
        if (faults_.nineFieldsIdle) return std::string("HOLD 0");
        return std::nullopt;
    };
    c["ERRORS?"] = [this](const std::string&) -> std::optional<std::string> {
        if (faults_.errorsReply) return *faults_.errorsReply;
        // Codes are joined with ':'; no codes gives an empty answer, still sent as a line.
        std::string s;
        for (int e : faults_.errors) {
            if (!s.empty()) s += ':';
            s += std::to_string(e);
        }
        return s;
    };

    // Keypad: the Orbel model takes it in service mode only.
    c["KEYPAD"] = [this](const std::string& args) -> std::optional<std::string> {
        // Refused without answer on the Orbel model outside service mode; values other than ON and
        // OFF change nothing.
        if (modelCode() == kvdev::kOrbelModel && !state_.serviceMode) return std::nullopt;
        std::string a = upper(args);
        if (a == "ON") state_.keypadOn = true;
        if (a == "OFF") state_.keypadOn = false;
        return std::nullopt;
    };
    c["KEYPAD?"] = [&st](const std::string&) -> std::optional<std::string> {
        return std::string(st.keypadOn ? "KEYPAD ON" : "KEYPAD OFF");
    };

    // Running programs.
    c["CANCEL"] = [this](const std::string&) -> std::optional<std::string> {
        // Ends run and incubation, sends the block to ambient and turns the lid off; no answer.
        state_.incubating = false;
        state_.run.running = false;
        state_.run.paused = false;
        state_.idleTarget = kAmbient;
        state_.lidOn = false;
        return std::nullopt;
    };
    // PAUSE acts only on a running program; RESUME clears the flag in any state.
    c["PAUSE"] = [&st](const std::string&) -> std::optional<std::string> {
        if (st.run.running) st.run.paused = true;
        return std::nullopt;
    };
    c["PAUSE?"] = [&st](const std::string&) -> std::optional<std::string> {
        return std::string(st.run.running && st.run.paused ? "1" : "0");
    };
    c["RESUME"] = [&st](const std::string&) -> std::optional<std::string> {
        st.run.paused = false;
        return std::nullopt;
    };
    // Leaves the current line at once, even mid-ramp; a Wait line is left only by this, or by
    // CANCEL, RESET or RUN.
    c["PROCEED"] = [this](const std::string&) -> std::optional<std::string> {
        if (state_.run.running) leaveLine();
        return std::nullopt;
    };
    c["RUN"] = [this](const std::string& args) -> std::optional<std::string> {
        std::vector<std::string> names = quotedNames(args);
        // A missing name, an unknown program or one with no lines changes nothing and gets no
        // answer.
        if (names.empty()) return std::nullopt;
        auto it = state_.programs.find(names[0]);
        if (it == state_.programs.end() || it->second.lines.empty()) return std::nullopt;
        std::string a = upper(args);
        SimRun& r = state_.run;
        // The previous run state is discarded whole.
        r = SimRun();
        r.program = it->second;
        const SimProgram& p = r.program;
        // ",ON" forces the lid on, keeping the old setpoint if the program has no lid temperature;
        // ",OFF" forces it off; otherwise the program decides.
        if (a.find(", ON") != std::string::npos || a.find(",ON") != std::string::npos) {
            state_.lidOn = true;
            if (p.hasLid && p.lidTemp > 0) state_.lidSetpoint = p.lidTemp;
        } else if (a.find(", OFF") != std::string::npos || a.find(",OFF") != std::string::npos) {
            state_.lidOn = false;
        } else {
            state_.lidOn = p.hasLid && p.lidTemp > 0;
            if (state_.lidOn) state_.lidSetpoint = p.lidTemp;
        }
        // The loop whose passes count as thermal cycles: the first GOTO not
        // enclosed by another loop.
        const auto& L = p.lines;
        for (int g = 0; g < static_cast<int>(L.size()) && r.countingLoop < 0; ++g) {
            // Only backward GOTOs (target 1-based, at most the GOTO's own line) are loops.
            if (L[g].kind != SimProgramLine::Kind::Goto || L[g].target < 1 || L[g].target > g + 1) continue;
            bool enclosed = false;
            // Enclosed means a later GOTO jumps back to the target line or before it.
            for (int h = g + 1; h < static_cast<int>(L.size()); ++h)
                if (L[h].kind == SimProgramLine::Kind::Goto && L[h].target >= 1 && L[h].target <= L[g].target)
                    enclosed = true;
            if (!enclosed) r.countingLoop = g;
        }
        r.running = true;
        state_.incubating = false;
        // enterLine(0) may pass over leading GOTOs, or finish at once if nothing else is left.
        enterLine(0);
        return std::nullopt;
    };
    c["INCUBATE"] = [this](const std::string& args) -> std::optional<std::string> {
        size_t pos = 0;
        double t = 0;
        // Ignored while a program runs or when no number reads; the lid is left as it is.
        if (!state_.run.running && simParseNumber(args, pos, t)) {
            state_.idleTarget = t;
            startIncubation();
        }
        return std::nullopt;
    };
    c["INCUBATEHOT"] = [this](const std::string& args) -> std::optional<std::string> {
        size_t pos = 0;
        double t = 0;
        if (!state_.run.running && simParseNumber(args, pos, t)) {
            state_.idleTarget = t;
            // Also turns the lid on at the current lid setpoint.
            state_.lidOn = true;
            startIncubation();
        }
        return std::nullopt;
    };

    // Stored programs.
    c["ERASE"] = [&st](const std::string& args) -> std::optional<std::string> {
        std::vector<std::string> names = quotedNames(args);
        if (names.empty()) return std::string("ERROR");
        // Names compare upper case, as quotedNames returns them.
        return std::string(st.programs.erase(names[0]) ? "PGM DELETED" : "PGM NOT FOUND");
    };
    c["PROGRAM"] = [&st](const std::string& args) -> std::optional<std::string> {
        std::vector<std::string> names = quotedNames(args);
        if (names.empty()) return std::nullopt;
        // Starts a fresh program, replacing any unfinished one being entered.
        st.editing = SimProgram();
        st.editing->name = names[0];
        return std::nullopt;
    };
    c["END"] = [&st](const std::string&) -> std::optional<std::string> {
        if (st.editing) {
            // END only moves the program to written; BURN with the same name stores it. Order:
            // PROGRAM "X", its lines, END, BURN "X".
            st.written = std::move(*st.editing);
            st.editing.reset();
        }
        return std::nullopt;
    };
    c["BURN"] = [&st](const std::string& args) -> std::optional<std::string> {
        std::vector<std::string> names = quotedNames(args);
        // Any other name, or no program ended since the last BURN, answers ERROR.
        if (names.empty() || !st.written || st.written->name != names[0]) return std::string("ERROR");
        st.programs[names[0]] = std::move(*st.written);
        st.written.reset();
        return std::string("PGM WRITTEN");
    };
    c["PROGRAM?"] = [this, &st](const std::string& args) -> std::optional<std::string> {
        std::vector<std::string> names = quotedNames(args);
        auto it = names.empty() ? st.programs.end() : st.programs.find(names[0]);
        // Not found is answered before the listing fault applies.
        if (it == st.programs.end()) return std::string("PGM NOT FOUND");
        if (faults_.listingReply) return *faults_.listingReply;
        return it->second.listing();
    };
    c["HOTLID"] = [&st](const std::string& args) -> std::optional<std::string> {
        // HOTLID [ "CONSTANT" | "TRACKING" , ] <lid>,<shut-off>
        std::string a = args;
        // Example: "\"TRACKING\", 105, 30" gives tracking, lid 105 and shut-off 30; any other
        // quoted mode means constant.
        bool tracking = false;
        if (!a.empty() && a[0] == '"') {
            size_t end = a.find('"', 1);
            if (end == std::string::npos) return std::string("ERROR");
            tracking = upper(a.substr(1, end - 1)) == "TRACKING";
            a = a.substr(end + 1);
            size_t p = 0;
            while (p < a.size() && (a[p] == ' ' || a[p] == ',')) ++p;
            a = a.substr(p);
        }
        size_t pos = 0;
        double lid = 0, off = 0;
        // Both the lid and shut-off values must read, else ERROR.
        if (!simParseNumber(a, pos, lid)) return std::string("ERROR");
        while (pos < a.size() && (a[pos] == ' ' || a[pos] == ',')) ++pos;
        if (!simParseNumber(a, pos, off)) return std::string("ERROR");
        // Entered into a program being written, hence dispatchItem passing HOTLID through while
        // editing.
        if (st.editing) {
            st.editing->hasLid = true;
            st.editing->lidTemp = lid;
            st.editing->lidOff = off;
            st.editing->lidTracking = tracking;
        } else if (lid > 0) {
            // Outside editing only a positive lid value changes the live setpoint, though the
            // answer is the same.
            st.lidSetpoint = lid;
        }
        return std::string("LID PARAMETERS CHANGED");
    };
    c["MINVOL?"] = [this](const std::string&) -> std::optional<std::string> {
        return std::to_string(options_.minVolume);
    };
    c["MAXVOL?"] = [this](const std::string&) -> std::optional<std::string> {
        return std::to_string(options_.maxVolume);
    };

    // Lid type, serial EEPROM and the lid parameters in force.
    c["LIDTYPE"] = [this, service](const std::string& args) -> std::optional<std::string> {
        // The answer is always the configured reply text.
        std::vector<int> n = integers(args);
        if (!service() || n.empty()) return std::string("ERROR");
        // The lid type changes only when that reply starts with "SUCCESS".
        if (faults_.lidTypeReply.rfind("SUCCESS", 0) == 0) state_.lidType = n[0];
        return faults_.lidTypeReply;
    };
    c["SERIALEE?"] = [this, service](const std::string& args) -> std::optional<std::string> {
        // The no-eeprom fault is answered before the service-mode check.
        if (faults_.noEeprom) return std::string("ERROR: NO EEPROM");
        std::vector<int> n = integers(args);
        // Form: address,count; the range must end inside the EEPROM.
        if (!service() || n.size() < 2 || n[0] < 0 || n[1] < 1 || n[0] + n[1] > kvdev::kSerialEepromSize)
            return std::string("ERROR");
        std::string s;
        // Example: "10,3" gives the bytes at 10, 11 and 12 in decimal, joined by commas.
        for (int i = 0; i < n[1]; ++i) {
            if (i) s += ',';
            s += std::to_string(state_.eeprom[n[0] + i]);
        }
        return s;
    };
    c["SERIALEE"] = [this, service](const std::string& args) -> std::optional<std::string> {
        // Form: address,value,count; count bytes from the address all get the same value.
        std::vector<int> n = integers(args);
        // Every refusal is silent: SERIALEE never answers.
        if (faults_.noEeprom || !service() || n.size() < 3 || n[0] < 0 || n[2] < 1 ||
            n[0] + n[2] > kvdev::kSerialEepromSize)
            return std::nullopt;
        for (int i = 0; i < n[2]; ++i) state_.eeprom[n[0] + i] = n[1] & 0xFF;
        return std::nullopt;
    };
    c["LOADORBEL"] = [this, service](const std::string& args) -> std::optional<std::string> {
        std::vector<int> n = integers(args);
        // Only with the expected parameter in service mode; otherwise nothing happens.
        if (!service() || n.empty() || n[0] != kvdev::kLoadOrbelLidParam) return std::nullopt;
        state_.lidLoaded.clear();
        // EEPROM writes show in ACS? only after this copy.
        for (const auto& p : kvdev::kHeatedLidParams) state_.lidLoaded.push_back(state_.eeprom[p.address]);
        return std::nullopt;
    };
    c["ACS?"] = [this](const std::string&) -> std::optional<std::string> {
        if (faults_.acsReply) return *faults_.acsReply;
        // Sum and XOR of the loaded lid values, e.g. 10 and 3 give "13,9".
        int sum = 0, x = 0;
        for (int v : state_.lidLoaded) {
            sum += v;
            x ^= v;
        }
        return std::to_string(sum) + "," + std::to_string(x);
    };

    // Flash loader.
    c["FLASH"] = [this](const std::string& args) -> std::optional<std::string> {
        // Order: FLASH 0, NUKE with the erase pair, FLASHMASK with the guard, then a flash page
        // command, then its records.
        SimFlashLoader& f = state_.flash;
        std::string a = trim(args);
        // "0" enters the loader with a fresh state; other page commands are accepted only when
        // erased and unlocked.
        if (a == "0") {
            f = SimFlashLoader();
            f.active = true;
            return std::nullopt;
        }
        if (!f.active || !f.erased || !f.unlocked) return std::string("ERROR");
        f.pageOpen = true;
        f.pageRecords = 0;
        // The page command is kept with its "flash" prefix restored.
        f.pageCommands.push_back("flash" + args);
        return std::string("OK");
    };
    c["FLASH?"] = [&st](const std::string&) -> std::optional<std::string> {
        // ERROR outside the loader; READY once erased and unlocked.
        const SimFlashLoader& f = st.flash;
        if (!f.active) return std::string("ERROR");
        if (f.erased && f.unlocked) return std::string("READY");
        return std::string(f.erased ? "ERASED" : "LOCKED");
    };
    c["NUKE"] = [&st](const std::string& args) -> std::optional<std::string> {
        std::vector<int> n = integers(args);
        // Erasing locks the loader again, so FLASHMASK must follow each NUKE.
        if (st.flash.active && n.size() == 2 && n[0] == kvdev::kFlashEraseFirst && n[1] == kvdev::kFlashEraseSecond) {
            st.flash.erased = true;
            st.flash.unlocked = false;
        }
        return std::nullopt;
    };
    c["FLASHMASK"] = [&st](const std::string& args) -> std::optional<std::string> {
        std::vector<int> n = integers(args);
        // Unlocking needs an erase first and the guard value alone.
        if (st.flash.active && st.flash.erased && n.size() == 1 && n[0] == kvdev::kFlashMaskGuard)
            st.flash.unlocked = true;
        return std::nullopt;
    };
    c["RESET"] = [this, service](const std::string& args) -> std::optional<std::string> {
        std::vector<int> n = integers(args);
        // Needs service mode and the cycler's own serial number.
        if (!service() || n.empty() || n[0] != options_.serial) return std::string("ERROR");
        // Leaves the loader and the run, leaves service mode and turns the keypad on.
        state_.flash = SimFlashLoader();
        state_.run.running = false;
        state_.run.paused = false;
        state_.serviceMode = false;
        state_.keypadOn = true;
        return std::string("RESETTING");
    };
    c["BLOCK"] = [this](const std::string& args) -> std::optional<std::string> {
        std::vector<int> n = integers(args);
        // Only with bays, and only a number from 1 to bays; no answer.
        if (options_.bays > 0 && !n.empty() && n[0] >= 1 && n[0] <= options_.bays) block_ = n[0];
        return std::nullopt;
    };
}

std::optional<std::string> SimCycler::flashLine(const std::string& record) {
    SimFlashLoader& f = state_.flash;
    // recordsWritten counts every record, the failed one included.
    ++f.pageRecords;
    ++f.recordsWritten;
    // With flash-error n, the nth record of every page fails and closes the page without counting
    // it as written.
    if (faults_.flashErrorRecord > 0 && f.pageRecords == faults_.flashErrorRecord) {
        f.pageOpen = false;
        return std::string("ERROR");
    }
    // An end record closes the page and counts it.
    if (lastRecord(record)) {
        f.pageOpen = false;
        ++f.pagesWritten;
        return std::string("COMPLETE");
    }
    return std::string("OK");
}

// ------------------------------------------------------------- the run

int SimCycler::innermostLoop(int index) const {
    // Finds the first GOTO at or after index whose 1-based target is at or before index: the
    // nearest loop holding the line, or -1 when none does.
    const auto& L = state_.run.program.lines;
    int best = -1;
    for (int g = index; g < static_cast<int>(L.size()); ++g) {
        if (L[g].kind != SimProgramLine::Kind::Goto) continue;
        // The GOTO line itself counts as inside its own loop.
        if (L[g].target >= 1 && L[g].target - 1 <= index) {
            best = g;
            break;
        }
    }
    return best;
}

// Passes over GOTO lines until a line to run, or the end, is reached.
void SimCycler::enterLine(int index) {
    SimRun& r = state_.run;
    const auto& L = r.program.lines;
    // Bounds GOTO steps; once past it every GOTO falls through.
    int guard = 0;
    while (index < static_cast<int>(L.size()) && L[index].kind == SimProgramLine::Kind::Goto) {
        const SimProgramLine& g = L[index];
        // Counted each time the counting GOTO is reached, its final fall-through included, so
        // count 2 gives 3 cycles.
        if (index == r.countingLoop) ++r.cyclesDone;
        // A target 0 or ahead of the GOTO falls through, after any cycle count.
        if (g.target < 1 || g.target > index + 1 || ++guard > 1000000) {
            ++index;  // a target ahead of the loop or an endless loop: fall through
            continue;
        }
        auto it = r.loopsLeft.find(index);
        // Created with the full count on first reach and erased at 0, so a loop entered again
        // later starts afresh.
        if (it == r.loopsLeft.end()) it = r.loopsLeft.emplace(index, g.count).first;
        // Example count 2: jumps with 1 and then 0 left, then falls through: three passes.
        if (it->second > 0) {
            --it->second;
            index = g.target - 1;
        } else {
            r.loopsLeft.erase(it);
            ++index;
        }
    }
    // Running past the last line ends the run.
    if (index >= static_cast<int>(L.size())) {
        finishRun();
        return;
    }
    r.index = index;
    r.stepTime = 0.0;
    const SimProgramLine& l = L[index];
    int loop = innermostLoop(index);
    // The pass of the enclosing loop drives increments; with no loop entry yet it is 1.
    int pass = 1;
    if (loop >= 0) {
        auto it = r.loopsLeft.find(loop);
        if (it != r.loopsLeft.end()) pass = L[loop].count - it->second + 1;
    }
    // Lines without their own rate ramp at kBlockRate.
    r.rate = l.hasRate ? l.rate : kBlockRate;
    switch (l.kind) {
    case SimProgramLine::Kind::Temp:
    case SimProgramLine::Kind::Grad: {
        // A gradient line aims at the middle of its two temperatures.
        double base = l.kind == SimProgramLine::Kind::Temp ? l.temp : (l.temp + l.high) / 2.0;
        // Example: TEMP 60 with increment -0.5 on pass 3 aims at 59.0.
        r.target = base + (l.hasInc ? l.inc * (pass - 1) : 0.0);
        r.phase = SimRun::Phase::Ramp;
        // Time 0 holds for ever, so the line becomes Wait once reached.
        if (l.time == 0) {
            r.holdLeft = kForever;
        } else {
            // Extensions grow or shrink the hold each pass; a negative sum holds for 0 seconds.
            r.holdLeft = std::max(0.0, static_cast<double>(l.time + (l.hasExt ? l.ext * (pass - 1) : 0)));
        }
        break;
    }
    case SimProgramLine::Kind::Hold:
        // A hold keeps the block where it is when the line starts.
        r.target = state_.block;
        r.phase = l.time == 0 ? SimRun::Phase::Wait : SimRun::Phase::Hold;
        r.holdLeft = l.time == 0 ? kForever : l.time;
        break;
    case SimProgramLine::Kind::Goto: break;
    }
}

void SimCycler::leaveLine() { enterLine(state_.run.index + 1); }

void SimCycler::finishRun() {
    SimRun& r = state_.run;
    r.running = false;
    r.paused = false;
    // Loop counters go, but cycles and times stay for status.
    r.loopsLeft.clear();
    state_.idleTarget = kAmbient;
    state_.lidOn = false;
}

// Returns simulated seconds until the ramp ends or the hold runs out; paused, idle and Wait never
// end by themselves.
double SimCycler::timeToEvent() const {
    const SimRun& r = state_.run;
    if (!r.running || r.paused) return kForever;
    switch (r.phase) {
    // Example: block 60 towards 95 at rate 3 gives about 11.67 s.
    case SimRun::Phase::Ramp: return std::fabs(r.target - state_.block) / r.rate;
    case SimRun::Phase::Hold: return r.holdLeft;
    case SimRun::Phase::Wait: return kForever;
    }
    return kForever;
}

void SimCycler::moveThermal(double t) {
    SimRun& r = state_.run;
    // Paused, the target is the block itself, so it stays; idle, it moves towards idleTarget.
    double target = r.running ? (r.paused ? state_.block : r.target) : state_.idleTarget;
    double rate = r.running ? r.rate : kBlockRate;
    double step = rate * t;
    // The last step lands on the target exactly, which the 1e-9 tests in advanceLocked rely on.
    if (std::fabs(target - state_.block) <= step) state_.block = target;
    else state_.block += target > state_.block ? step : -step;
    // The sample follows the block with a first-order lag of time constant kSampleLag.
    state_.sample += (state_.block - state_.sample) * (1.0 - std::exp(-t / kSampleLag));
    // The lid moves linearly at kLidRate towards its setpoint, or ambient when off.
    double lidTarget = state_.lidOn ? state_.lidSetpoint : kAmbient;
    double lstep = kLidRate * t;
    if (std::fabs(lidTarget - state_.lid) <= lstep) state_.lid = lidTarget;
    else state_.lid += lidTarget > state_.lid ? lstep : -lstep;
}

// Advances in steps of at most 0.5 s and never past the next event, so ramps end on target and
// holds end on time.
void SimCycler::advanceLocked(double seconds) {
    double left = seconds;
    int guard = 0;
    // The guard caps the number of steps for one call.
    while (left > 0 && ++guard < 1000000) {
        double t = std::min({left, 0.5, timeToEvent()});
        // The time at the temperature counts from the step that starts there.
        const bool held = std::fabs(state_.block - state_.idleTarget) < 1e-9;
        // held is taken before the move: incubation step time counts only steps that began at the
        // idle target.
        moveThermal(t);
        state_.simTime += t;
        left -= t;
        SimRun& r = state_.run;
        // Incubation time counts only while no program runs.
        if (!r.running && state_.incubating) {
            state_.incubateTime += t;
            if (held) state_.incubateStepTime += t;
        }
        // A paused run adds no program or step time.
        if (!r.running || r.paused) continue;
        r.programTime += t;
        r.stepTime += t;
        if (r.phase == SimRun::Phase::Ramp) {
            // moveThermal sets the block exactly on target, so this tolerance only absorbs
            // rounding.
            if (std::fabs(state_.block - r.target) < 1e-9) {
                if (r.holdLeft == kForever) {
                    r.phase = SimRun::Phase::Wait;
                } else {
                    r.phase = SimRun::Phase::Hold;
                    // A zero hold is left in the same step the ramp ends.
                    if (r.holdLeft <= 0) leaveLine();
                }
            }
        } else if (r.phase == SimRun::Phase::Hold) {
            r.holdLeft -= t;
            // The tolerance keeps a hold from lingering on a tiny remainder of subtraction.
            if (r.holdLeft <= 1e-9) leaveLine();
        }
    }
}

}  // namespace kvsim
