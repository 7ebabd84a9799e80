#pragma once

// vq530sim: a VQ530-4 flow meter (and, optionally, a GSM modem in front of it) behind a
// pseudo-terminal, for tests, benchmarks and manual runs. Plain C++20 + POSIX + threads; no Qt.
//
// ---------------------------------------------------------------------------------------------
// Frames
//   request: '#', address, command, byte3, byte4, value (4 bytes LE), checksum, CR
//   reply:   '#', address echo, command echo, byte3, byte4 echo, value (4 bytes LE), checksum, CR
//   checksum (both directions): byte 9 = (sum of bytes 0..8 and byte 10) mod 256.
//   Reply byte 3: the clock's seconds for commands 0 and 1, otherwise the request's byte 3 echoed.
//   The simulator answers at ANY address (the address byte is echoed).
//   Receiving: it looks for '#', takes 11 bytes and accepts them when the checksum passes (byte 10
//   need not be CR); when the checksum fails it drops that '#' and searches again (resync).
//
// Commands answered (anything else: the request is logged and counted, but not answered)
//   0  set clock: DateCode <- value, seconds <- byte3; the reply carries the new clock
//   1  read clock: value = DateCode, byte3 = seconds (the clock does not run by itself)
//   4  measurement(byte3) as float          5  parameter(byte3) as float
//   8  total(byte3) as int32
//   11 archive rate: float for (kind = byte4, column = byte3, DateCode = value)
//   12 archive count: int32 for (kind = byte4, column = byte3, DateCode = value)
//
// ---------------------------------------------------------------------------------------------
// Default model (MeterModel()): every value below is exact in IEEE single precision.
//
// Clock: DateCode 2405171230 (2024-05-17 12:30), seconds 45.
//
// Parameters (command 5), float:
//   0 serial number = 812        1 password = 1234         2 password = 12
//   3 report day    = 25         4 = 1                     5 channels = 4
//   6 net address   = 1          7 baud = 9600             8 DCON = 0
//   9 chord         = 1 ("двухлучевой")
//   G max: 10 = 50 (3 flow decimals), 20 = 500 (2), 30 = 5 (4), 40 = 20000 (0)
//     so DecimalDivisors D per channel = 100, 10, 1000, 0.1
//   every other index i: i / 4 (e.g. 11 -> 2.75, 50 -> 12.5, 135 -> 33.75, 255 -> 63.75)
// Measurements (command 4), float: m(i) = 12.5 + 1.25 * i  (G1..G4 = 12.5, 13.75, 15, 16.25)
// Totals (command 8), int32: t(i) = 123456 * (i + 1)
//   (V1 = 123456, ..., Tc = index 8 = 1111104, B1..B4 = indices 9..12 = 1234560 .. 1604928)
//
// Archives. From the request's DateCode: yy, mm, dd, hh by unsigned division (the
// minutes are ignored). c = column for the flow columns 0..3; n = column - 4 for the hour
// columns 4..8 (n = 0 is Tc, n = 1..4 are B1..B4). All counts are clamped to >= 0.
//   base = {20, 200, 0.5, 8000}, step = {0.25, 2, 0.125, 64}      (per flow column c)
//   perDay = {48123, 48211, 12007, 19213}                         (per flow column c)
//   N = days from 2020-01-01 to the END of day (2000+yy, mm, dd): days_from_civil(2000+yy, mm, 1)
//       - days_from_civil(2020, 1, 1) + dd, clamped to >= 0 (a month outside 1..12 counts as 1;
//       day 0 of a month is the end of the previous month's last day). End of 2020-01-01: N = 1.
//   days(yy, mm) = days of that month (Gregorian), 30 when mm is outside 1..12.
//
// Command 11 (float), any kind:
//   column 0..3: base[c] + step[c] * (dd + hh + 2 * mm) + (kind != 0 ? step[c] / 2 : 0)
//   column >= 4: 0
//   e.g. kind 0, 2024-05-17 hour 13, column 0: 20 + 0.25 * (17 + 13 + 10) = 30.0
// Command 12 (int32):
//   kind 0 (hourly record):
//     column 0..3: perDay[c] / 24 (integer division) + hh
//     column 4 (Tc): 10000 - (hh == 12 ? 50 * dd : 0)
//     column 5..8 (Bn): 10000 - 100 * n - 200 * hh - 100 * dd
//   kind 1 (daily record; Tc is the sum of that day's hourly Tc):
//     column 0..3: perDay[c] + dd
//     column 4 (Tc): 240000 - 50 * dd   (day 1: 239950, raised to 240000 by the host's
//                                        24-hour rule; day 2: 239900, kept)
//     column 5..8 (Bn): 184800 - 2400 * (n + dd)
//   kind 2 (monthly record): with d = days(yy, mm)
//     column 0..3: perDay[c] * d
//     column 4 (Tc): 239000 * d
//     column 5..8 (Bn): (200000 - 10000 * n) * d
//   kind 4 (integrators at the end of the day):
//     column 0..3: 1000000 * (c + 1) + perDay[c] * N
//     column 4 (Tc): 10000 + 239000 * N
//     column 5..8 (Bn): 20000 * n + (200000 - 10000 * n) * N
//     (so a month's increase is exactly the kind-2 value of that month: perDay[c] * days etc.)
//   column >= 9, and kinds 3, 5..255: 0
// Overrides set with setParameter/setMeasurement/setTotal/setRawValue/setArchiveValue win over
// these formulas (archive overrides match kind, column and the whole DateCode exactly).
// ---------------------------------------------------------------------------------------------

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace vq530sim {

// Frame helpers shared by the model, the simulator and tests.
using Frame = std::array<uint8_t, 11>;
constexpr size_t frameSize = 11;
// (sum of bytes 0..8 and byte 10) mod 256
uint8_t frameChecksum(const Frame& frame);
bool checksumValid(const Frame& frame);
// A request as the host builds it: '#', address, command, byte3, byte4, value LE, checksum, CR.
Frame makeRequest(uint8_t address, uint8_t command, uint8_t byte3, uint8_t byte4, uint32_t value);
uint32_t valueField(const Frame& frame); // bytes 5..8, little-endian
uint32_t floatBits(float value);
float bitsToFloat(uint32_t bits);
// yy*100000000 + mm*1000000 + dd*10000 + hh*100 + mi, unsigned 32-bit arithmetic
uint32_t makeDateCode(unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute);

// Pure meter model: no I/O, deterministic. Request frame in, reply frame out. Not thread-safe on
// its own; Simulator::withModel serialises access.
class MeterModel {
public:
    MeterModel(); // the documented defaults above

    void setParameter(uint8_t index, float value);   // command 5
    void setMeasurement(uint8_t index, float value); // command 4
    void setTotal(uint8_t index, int32_t value);     // command 8
    // Any bit pattern (NaN, 0xFFFFFFFF) for commands 4, 5 and 8; other commands are ignored.
    void setRawValue(uint8_t command, uint8_t index, uint32_t valueField);
    // Removes the overrides of commands 4, 5, 8 and 11/12: back to the formulas.
    void resetValues();

    void setClock(uint32_t dateCode, uint8_t seconds); // command 1 answers this; command 0 sets it
    uint32_t clockCode() const;
    uint8_t clockSeconds() const;

    // The value field the model answers for command 4, 5 or 8 at index (override or default).
    uint32_t valueBits(uint8_t command, uint8_t index) const;
    static float defaultParameter(uint8_t index);
    static float defaultMeasurement(uint8_t index);
    static int32_t defaultTotal(uint8_t index);

    // Archive values: defaults from the formulas above; overrides win.
    static float defaultArchiveRate(uint8_t kind, uint8_t column, uint32_t dateCode);    // cmd 11
    static int32_t defaultArchiveCount(uint8_t kind, uint8_t column, uint32_t dateCode); // 12
    // command 11 or 12; valueField is the raw 32-bit pattern answered for exactly this address
    void setArchiveValue(uint8_t command, uint8_t kind, uint8_t column, uint32_t dateCode,
                         uint32_t valueField);
    uint32_t archiveBits(uint8_t command, uint8_t kind, uint8_t column, uint32_t dateCode) const;

    // Reply for one well-formed 11-byte request (checksum valid); nullopt if the command is
    // unknown. Command 0 changes the clock.
    std::optional<Frame> answer(const Frame& request);

private:
    uint32_t clockCode_;
    uint8_t clockSeconds_;
    std::map<std::pair<uint8_t, uint8_t>, uint32_t> valueOverrides_; // (command, index)
    std::map<std::tuple<uint8_t, uint8_t, uint8_t, uint32_t>, uint32_t>
        archiveOverrides_; // (command, kind, column, dateCode)
};

enum class Fault {
    Drop,            // no reply (the meter still acts on it: command 0 sets the clock)
    CorruptChecksum, // reply with byte 9 one higher than correct
    Late,            // reply after Options::lateDelayMs (beyond the host's time-out by default)
    Short,           // only the first 6 bytes of the reply
    Extra,           // the reply followed by the 4 bytes 0x55 0xAA 0x55 0xAA
    Unplug,          // no reply; the line is closed as by unplug()
    GarbageStart,    // 1 to 16 noise bytes, then the reply (see below)
    Slow             // reply after Options::slowDelayMs (within the host's time-out by default)
};
// GarbageStart: the noise is drawn from a generator seeded with the request number, so a run
// is repeatable; it is chosen so that the first 11 bytes on the line (noise and the start of
// the reply) never pass the checksum, as a host that reads 11 bytes would otherwise take noise
// for a reply. The noise and the whole reply together stay below 40 bytes.

// The far end's answer to a dial, after Options::connectDelayMs.
enum class DialOutcome {
    Connect,    // "CONNECT 9600" / "1", then data mode
    Busy,       // "BUSY" / "7"
    NoCarrier,  // "NO CARRIER" / "3"
    NoAnswer,   // "NO ANSWER" / "8"
    NoDialtone, // "NO DIALTONE" / "6"
    Error,      // "ERROR" / "4"
    Silent      // nothing at all; the modem keeps dialling until a command line aborts it
};

// A fault that was applied to a request (injected, drawn from a rate, or Unplug).
struct AppliedFault {
    int requestNumber;
    Fault fault;
};

// One modem command line (or "+++") with the quiet on the line around it, so that tests can
// check the guard times a real modem needs around its escape (S12, 1 s by default).
struct ModemCommandLogEntry {
    std::string text;                           // without CR; "+++" for an escape
    std::chrono::steady_clock::time_point time; // when its last byte (CR, third '+') arrived
    // Time from the byte received before its first byte to its first byte; nullopt when
    // nothing was received before it (since construction or clearLog()).
    std::optional<std::chrono::nanoseconds> silenceBefore;
    // Time from its last byte to the next byte received; nullopt while nothing has followed.
    std::optional<std::chrono::nanoseconds> silenceAfter;
};

struct FrameLogEntry {
    std::chrono::steady_clock::time_point time; // when the frame's last byte was read
    std::vector<uint8_t> bytes;                 // the 11 request bytes
};

struct SimulatorOptions {
    bool modemMode = false;
    uint32_t baud = 0; // 0 = unpaced
    // Paced, but every block (a reply with what a fault adds, an echo, a modem answer) is
    // written at once when its last byte is due, as a serial driver hands on what its FIFO
    // holds: a stall of the simulator's thread may delay a block, never split it.
    bool wholeBlocks = false;
    uint32_t connectDelayMs = 2000;
    uint32_t lateDelayMs = 3500;
    uint32_t slowDelayMs = 500;
    DialOutcome dialOutcome = DialOutcome::Connect;
    // Added to every reply's time, as a GSM data call's network adds its round trip to every
    // exchange.
    uint32_t roundTripMs = 0;
};

// One meter of a fleet behind the modem, reached by the number dialled.
struct FleetMeter {
    MeterModel model;
    // Answers the first N requests of each call, then none, as a meter that dies behind a live
    // modem; negative: never silent.
    int silentAfter = -1;
};

// A meter (or GSM modem + meter) serving a pseudo-terminal from its own thread.
//
// Request numbering: every well-formed request (checksum valid, known command or not) gets the
// next number, 1-based, counted since construction or the last clearLog(). injectFault and
// goSilentAfter refer to these numbers. At most one fault applies to a request: a fault injected
// for its number, else the first rate fault (in enum order) whose draw hits; every configured
// rate draws once per request from its own generator, so a seed gives the same sequence.
// goSilentAfter wins over all faults.
//
// Modem mode (GSM modem in front of the meter): starts in command mode, echo on (E1), verbose
// (V1). Command mode collects bytes up to CR (LF is ignored and never part of a line); with E1
// every byte received in command mode is echoed at once. Each CR ends a command line, which is
// recorded in modemCommands() as received (without CR), even when empty. The line is executed
// from its first "AT" (either case; anything before it is ignored):
//   - a line without "AT" (the empty line too) gets no answer, as a real modem ignores it;
//   - commands after AT, several per line allowed: E0/E1 echo, V0/V1 verbosity, Z and &F reset
//     to E1 V1, H/H0 hang up, O back online (CONNECT if a call stands, else NO CARRIER),
//     D<anything to the end of the line> dial; every other character is accepted and skipped;
//   - answers: OK = "\r\nOK\r\n" (V1) or "0\r" (V0); CONNECT = "\r\nCONNECT 9600\r\n" or "1\r";
//     NO CARRIER = "\r\nNO CARRIER\r\n" or "3\r"; ERROR "4", NO DIALTONE "6", BUSY "7",
//     NO ANSWER "8". The result follows the echo of the CR.
//   - ATD: the dial outcome (Options::dialOutcome, or setDialOutcome() before the dial) answers
//     Options::connectDelayMs after the CR: CONNECT enters data mode, a refusal leaves the modem
//     in command mode, Silent answers nothing. While dialling nothing is echoed and no byte
//     reaches the meter; "+++" and command lines are still recorded in the command log, and a
//     line holding "AT" abandons the dial and runs (a real modem aborts on any byte; this one
//     waits for a whole line so that its log stays readable).
// Data mode passes bytes to the meter (frames as above). "+++" (guard times not enforced; the
// quiet around it is in modemCommandLog()) that is not part of a well-formed frame returns to
// command mode with OK (logged as "+++"); the call stands until ATH. After ATH (OK) the modem
// stays in command mode. dropCallAfter(n): the far end hangs up after the n-th meter request of
// the call (counted from CONNECT; its reply still goes out): NO CARRIER, command mode, and later
// frames go to the command interpreter (echoed under E1) instead of the meter.
// Limitation: a "+++" arriving behind an incomplete '#'-started fragment is recognised only when
// the fragment is resolved by further bytes.
//
// Pacing (Options::baud > 0): 10 bits per byte. A reply starts no earlier than the arrival of
// the request's first byte plus 11 byte times, and every byte sent (replies, echo, modem answers)
// leaves at the line rate, one after the other. The thread sleeps in ppoll, never spins.
//
// Inside: pty_device (the pseudo-terminal), line_pacer (what is sent, at the line rate),
// frame_parser (requests and the escape in the received bytes), fault_plan (which fault meets
// which request, and how it shapes the reply; a new fault kind goes there), modem_interpreter
// (command mode, dial and call); simulator.cpp joins them on the simulator's thread.
//
// The simulator keeps one slave fd open itself, so the host can close and reopen the device
// without the master seeing EIO; bytes sent while nobody reads stay in the pty's buffer (and are
// flushed when it is full). The slave starts in raw mode (cfmakeraw, 9600 baud).
class Simulator {
public:
    using Options = SimulatorOptions;

    explicit Simulator(Options options = {}); // opens the pty and starts the thread; throws
                                              // std::system_error on failure
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;
    ~Simulator(); // stops the thread, closes the pty, removes links it made

    std::string devicePath() const; // the slave side, e.g. /dev/pts/7
    // Creates <prefix>/dosdevices/com<port> -> devicePath() (mkdir -p dosdevices; an old file or
    // link of that name is replaced). The destructor removes the links it made (when they still
    // point to this device). Throws std::system_error on failure.
    std::string linkAsCom(const std::string& prefix, int port);

    void withModel(const std::function<void(MeterModel&)>& edit); // thread-safe edit of the model

    void injectFault(int requestNumber, Fault fault); // 1-based; replaces one set for that number
    void setFaultRate(Fault fault, double probability, uint32_t seed); // probability 0 removes it
    void goSilentAfter(int requests); // answers requests 1..N, then none; negative = never silent
    void clearFaults();               // removes injected faults, rates and the silence
    void unplug(); // closes the line: the host sees a hang-up; nothing is served any more
    bool unplugged() const;

    std::vector<FrameLogEntry> requests() const;    // every well-formed meter request, in order
    std::vector<uint8_t> receivedBytes() const;     // every raw byte received (modem commands too)
    std::vector<uint8_t> sentBytes() const;         // every byte written to the line
    std::vector<std::string> modemCommands() const; // modem mode: command lines, plus "+++"
    int requestCount() const;                       // well-formed requests since clearLog()
    void clearLog(); // clears the logs and restarts the request numbering
    // Waits until requestCount() >= n. When it returns true, an unpaced reply to request n that
    // is due at once (no Late fault) has already been written to the line.
    bool waitForRequestCount(int n, std::chrono::milliseconds timeout) const;
    // Waits until modemCommands() has at least n entries.
    bool waitForModemCommandCount(int n, std::chrono::milliseconds timeout) const;
    bool inDataMode() const; // modem mode: true while connected and online

    void setDialOutcome(DialOutcome outcome); // for the next dials
    // Modem mode: a fleet. Once it holds a meter, the number of each dial (what follows ATD,
    // without blanks and a leading T or P) chooses the meter of the call; a number of no meter
    // gets NO CARRIER. withModel() still edits the meter served without a fleet.
    void addFleetMeter(const std::string& number, FleetMeter meter);
    // Meter requests the fleet meter of `number` has received, over all its calls.
    int fleetRequestCount(const std::string& number) const;
    // The far end hangs up after `requests` more meter requests of the call in progress or, when
    // none stands, of the next call (0: at once, or right after the next CONNECT). Once only;
    // negative cancels.
    void dropCallAfter(int requests);
    std::vector<ModemCommandLogEntry> modemCommandLog() const; // modemCommands() with times
    std::vector<AppliedFault> faultLog() const; // since construction or clearLog(), in order

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace vq530sim
