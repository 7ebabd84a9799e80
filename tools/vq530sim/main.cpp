// vq530sim: a VQ530-4 meter (and a GSM modem in front of it) on a pseudo-terminal, linked as a
// COM port of the prefix. Serves until SIGINT or SIGTERM. See --help.

#include "tools/vq530sim/fleet.h"
#include "tools/vq530sim/simulator.h"
#include "tools/vq530sim/tcp_relay.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <pthread.h>
#include <string>
#include <vector>

#ifndef VQ530_VERSION
// A build that sets VQ530_VERSION itself has to give it as a quoted string, since printVersion
// hands it to a %s.
#define VQ530_VERSION "0"
#endif

namespace {

// Every option the simulator takes, as --help lists it; the parser accepts these and no other.
struct OptionSpec {
    // Compared with the whole argument, so "--com=5" matches nothing; the value goes in the
    // argument that follows.
    const char* name;
    const char* value; // nullptr for a switch
    // May hold the marks %late, %slow and %connect, which helpOf replaces with numbers before
    // printing.
    const char* help;
};

// The table feeds both printHelp and the check in main for unknown options. A new entry also needs
// its own branch in main's chain, or using it ends the program with exit code 70. The help and
// version switches are not here: main takes them before the lookup and printHelp adds their lines
// by hand.
constexpr OptionSpec optionSpecs[] = {
    {"--prefix", "DIR", "the folder that plays the PC (default $VQ530_PREFIX, else ~/.vq530)"},
    {"--com", "N", "link the device as COM N: DIR/dosdevices/comN"},
    {"--baud", "B", "pace every byte sent at B baud, 10 bits a byte (default: unpaced)"},
    {"--modem", nullptr, "put a GSM modem in front of the meter: AT commands, dial, data"},
    {"--silent-after", "N", "answer N requests, then none"},
    {"--fault-rate", "KIND:P:SEED",
     "give a request fault KIND with probability P, drawn from SEED (repeatable)"},
    {"--fault", "NUMBER:KIND", "give request NUMBER (from 1) fault KIND (repeatable)"},
    {"--late-ms", "MS", "delay of a late reply, in ms (default %late)"},
    {"--slow-ms", "MS", "delay of a slow reply, in ms (default %slow)"},
    {"--connect-ms", "MS", "time from a dial to its answer, in ms (default %connect)"},
    {"--dial", "OUTCOME", "the far end's answer to a dial (default connect)"},
    {"--drop-call-after", "N", "the far end hangs up after the N-th request of a call"},
    {"--round-trip-ms", "MS", "add MS to every reply, as a GSM call's round trip (default 0)"},
    {"--fleet", "N",
     "with --modem: N meters behind the modem instead of one; meter K (serial 1000+K) is "
     "dialled as +7900 and K in 7 digits (ATD+79000000001 for meter 1)"},
    {"--silent-meter", "K:N",
     "fleet meter K answers N requests of each call, then none (repeatable)"},
    {"--tcp", "PORT",
     "also serve the (first) device on 127.0.0.1:PORT, as an RS-232-to-Ethernet converter "
     "(0: a free port; the port is printed)"},
    {"--modems", "M", "M modems of the same fleet, one device each, linked as COM N to N+M-1"},
    {"--clock", "TIME",
     "set every meter's clock to TIME, YYYY-MM-DDTHH:MM:SS from 2000 to 2042, or 'now' for "
     "this PC's local time at the start; the clock stands still (default 2024-05-17T12:30:45)"},
    {"--value", "CMD:INDEX:VALUE",
     "answer VALUE to command CMD (4, 5 or 8) at INDEX on every meter (repeatable)"},
    {"--archive-value", "CMD:KIND:COLUMN:CODE:VALUE",
     "answer VALUE to archive command CMD (11 or 12) for KIND, COLUMN and the date code CODE "
     "on every meter (repeatable)"},
};

// The result points into the static table, so it stays valid for the whole run; nullptr means the
// option is unknown.
const OptionSpec* findOption(const std::string& name) {
    for (const OptionSpec& spec : optionSpecs)
        if (name == spec.name)
            return &spec;
    return nullptr;
}

// The option's help with the simulator's own defaults put in.
std::string helpOf(const OptionSpec& spec) {
    // A default-constructed SimulatorOptions supplies the numbers, so the help follows a changed
    // default without an edit here.
    const vq530sim::SimulatorOptions defaults;
    const std::pair<const char*, uint32_t> values[] = {{"%late", defaults.lateDelayMs},
                                                       {"%slow", defaults.slowDelayMs},
                                                       {"%connect", defaults.connectDelayMs}};
    std::string text = spec.help;
    // Replaces the first occurrence of a mark in the text; a mark used twice in one help string
    // would keep its second copy.
    for (const auto& [mark, value] : values)
        if (const auto at = text.find(mark); at != std::string::npos)
            text.replace(at, std::strlen(mark), std::to_string(value));
    return text;
}

void printHelp() {
    std::printf("Usage: vq530sim [OPTION]...\n"
                "Simulates a VQ530-4 flow meter (and a GSM modem in front of it) on a\n"
                "pseudo-terminal, for the demo, the tests and the benchmarks. Prints the device\n"
                "and the COM link, then serves until SIGINT or SIGTERM.\n\n"
                "Options:\n");
    // Two spaces at least between an option and its description, which is how help2man tells
    // them apart for the manual page.
    const auto entry = [](const std::string& left, const std::string& text) {
        // Pads the left column to 23 characters and then adds two spaces. "--fault-rate
        // KIND:P:SEED" has 24, so its description starts one column further right but still two
        // spaces away.
        std::printf("  %-23s  %s\n", left.c_str(), text.c_str());
    };
    for (const OptionSpec& spec : optionSpecs)
        entry(std::string(spec.name) + (spec.value ? std::string(" ") + spec.value : ""),
              helpOf(spec));
    entry("-h, --help", "Show this help and exit.");
    entry("-V, --version", "Show the version and exit.");
    // Apart, or the manual page runs the two lists into one paragraph.
    std::printf("\nKIND: drop, corrupt, late, short, extra, unplug, garbage, slow\n\n"
                "VALUE: 0x and the 32 bits of the value field (0xFFFFFFFF), or a number: a\n"
                "float for commands 4, 5 and 11 (nan, inf, -inf, 1e30, 1e-40 too), a signed\n"
                "32-bit integer for commands 8 and 12\n\n"
                "OUTCOME: connect, busy, no-carrier, no-answer, no-dialtone, error, silent\n\n"
                "Environment:\n"
                "  VQ530_PREFIX  the folder that plays the PC, when --prefix is not given\n"
                "                (default ~/.vq530); COM N is $VQ530_PREFIX/dosdevices/comN\n");
}

void printVersion() {
    std::printf("vq530sim (VQ530 tools) %s\n"
                "This is free software: you are free to change and redistribute it.\n"
                "There is NO WARRANTY, to the extent permitted by law.\n",
                VQ530_VERSION);
}

// Serves both --fault and --fault-rate. The match is exact and case-sensitive, and nullopt leaves
// the error message to the caller. The KIND line in printHelp repeats these names by hand, so a
// new kind has to be added there too.
std::optional<vq530sim::Fault> faultByName(const std::string& name) {
    using vq530sim::Fault;
    if (name == "drop")
        return Fault::Drop;
    if (name == "corrupt")
        return Fault::CorruptChecksum;
    if (name == "late")
        return Fault::Late;
    if (name == "short")
        return Fault::Short;
    if (name == "extra")
        return Fault::Extra;
    if (name == "unplug")
        return Fault::Unplug;
    if (name == "garbage")
        return Fault::GarbageStart;
    if (name == "slow")
        return Fault::Slow;
    return std::nullopt;
}

// Turns the argument of --dial into an outcome, or nullopt for an unknown word. The OUTCOME line
// in printHelp is a second, handwritten copy of these names.
std::optional<vq530sim::DialOutcome> dialOutcomeByName(const std::string& name) {
    using vq530sim::DialOutcome;
    const std::pair<const char*, DialOutcome> names[] = {
        {"connect", DialOutcome::Connect},        {"busy", DialOutcome::Busy},
        {"no-carrier", DialOutcome::NoCarrier},   {"no-answer", DialOutcome::NoAnswer},
        {"no-dialtone", DialOutcome::NoDialtone}, {"error", DialOutcome::Error},
        {"silent", DialOutcome::Silent}};
    for (const auto& [text, outcome] : names)
        if (name == text)
            return outcome;
    return std::nullopt;
}

// Exit code 2 marks a bad command line, against 1 for a failure while running. Callers rely on
// this not returning: they use the checked value right after the call, with no else. std::exit
// does not unwind main's locals, which is acceptable because the calls come before the first
// Simulator is built.
[[noreturn]] void fail(const std::string& message) {
    std::fprintf(stderr, "vq530sim: %s\nTry 'vq530sim --help' for more information.\n",
                 message.c_str());
    std::exit(2);
}

// Reads a whole decimal number from 0 to 2147483647 or ends the program, so callers can cast the
// result to int or uint32_t without losing bits. Tighter limits, such as 65535 for a port, are
// left to them.
long number(const std::string& text, const char* what) {
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    // The empty text needs its own test: strtol leaves end at the terminating zero there, which
    // looks like a complete parse of 0. For "12x" end stops at the x, and the text is refused.
    if (text.empty() || *end != '\0' || v < 0 || v > INT32_MAX)
        fail(std::string("bad ") + what + ": " + text);
    return v;
}

// The date code goes down to the minute, so the seconds travel beside it; setClock takes the two
// together.
struct MeterClock {
    uint32_t dateCode;
    uint8_t seconds;
};

// A clock the meter's DateCode can hold: years 2000 to 2042 (the code's year field times 10^8
// stays within 32 bits), and a real date.
std::optional<MeterClock> clockOf(const std::string& text) {
    // Both branches fill these parts, one from the PC's local time and one from the text, and the
    // year check and the conversion below are shared.
    std::tm parts{};
    if (text == "now") {
        const std::time_t now = std::time(nullptr);
        if (!localtime_r(&now, &parts))
            return std::nullopt;
    } else {
        int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, used = 0;
        // The length and the %n count together demand the full 19 characters, so
        // "2024-5-17T12:30:45" with 18 is refused. %n does not count towards sscanf's result,
        // hence 6 for six numbers, and used stays 0 if the scan stops before reaching it.
        if (text.size() != 19 ||
            std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &year, &month, &day, &hour,
                        &minute, &second, &used) != 6 ||
            used != 19)
            return std::nullopt;
        // struct tm counts years from 1900 and months from 0: 2024-05 becomes 124 and 4. The
        // conversion at the end adds both back.
        parts.tm_year = year - 1900;
        parts.tm_mon = month - 1;
        parts.tm_mday = day;
        parts.tm_hour = hour;
        parts.tm_min = minute;
        parts.tm_sec = second;
        // timegm normalises an impossible date (31 April) into another: such a text is refused.
        std::tm normal = parts;
        // timegm works in UTC, so no daylight-saving gap of the PC's zone can shift a valid time
        // and make it look impossible. 2024-04-31 comes back as 1 May, differs in month and day,
        // and is refused; a second of 60 rolls into the next minute and is refused likewise.
        const std::time_t at = timegm(&normal);
        if (at == static_cast<std::time_t>(-1) || normal.tm_year != parts.tm_year ||
            normal.tm_mon != parts.tm_mon || normal.tm_mday != parts.tm_mday ||
            normal.tm_hour != hour || normal.tm_min != minute || normal.tm_sec != second)
            return std::nullopt;
    }
    // Checked after both branches, so "now" on a PC whose clock is outside these years is refused
    // as well.
    const int year = parts.tm_year + 1900;
    if (year < 2000 || year > 2042)
        return std::nullopt;
    // The seconds are capped at 59 for the "now" branch, where struct tm allows 60 for a leap
    // second; a typed 60 has already been refused.
    return MeterClock{vq530sim::makeDateCode(static_cast<unsigned>(year),
                                             static_cast<unsigned>(parts.tm_mon + 1),
                                             static_cast<unsigned>(parts.tm_mday),
                                             static_cast<unsigned>(parts.tm_hour),
                                             static_cast<unsigned>(parts.tm_min)),
                      static_cast<uint8_t>(std::min(parts.tm_sec, 59))};
}

// The value field answered: "0x" and up to 8 hex digits as they are, else the number as the
// command's type holds it (a float, or a signed 32-bit integer).
std::optional<uint32_t> valueBitsOf(const std::string& text, bool isFloat) {
    // Without this an empty field would pass as zero, because the conversions below leave end at
    // the terminating zero.
    if (text.empty())
        return std::nullopt;
    char* end = nullptr;
    // The strto functions set errno on a range error but do not reset it on success, so an old
    // value would be mistaken for a failure.
    errno = 0;
    // Tested before the type, because strtof also understands hexadecimal: for a float command
    // "0x3F800000" has to mean the bits of 1.0, not the number 1065353216. A bare "0x" falls
    // through and is refused below at its x.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        // Ten characters are the prefix and eight digits, the 32 bits of the field. The sign is
        // refused by hand because strtoul accepts one and would wrap "-1" round to a huge number.
        if (text.size() > 10 || text[2] == '-' || text[2] == '+')
            return std::nullopt;
        const unsigned long bits = std::strtoul(text.c_str() + 2, &end, 16);
        if (*end != '\0' || errno != 0)
            return std::nullopt;
        return static_cast<uint32_t>(bits);
    }
    if (isFloat) {
        // errno is left out of this check on purpose of range: strtof may report a range error for
        // a subnormal such as 1e-40, which the help offers as a value. A number too large for a
        // float, such as 1e40, becomes infinity.
        const float value = std::strtof(text.c_str(), &end);
        if (*end != '\0')
            return std::nullopt;
        return vq530sim::floatBits(value);
    }
    // Parsed wider than the field so that the limits can be compared before narrowing.
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (*end != '\0' || errno != 0 || value < INT32_MIN || value > INT32_MAX)
        return std::nullopt;
    // Keeps the two's complement pattern: -1 is answered as 0xFFFFFFFF.
    return static_cast<uint32_t>(static_cast<int32_t>(value));
}

// Splits at the colons and keeps empty fields, so the count is the number of colons plus one:
// "4:10:1.5" gives "4", "10" and "1.5", while "4::" gives "4" and two empty texts. Callers can
// therefore check the shape by size alone and leave empty fields to the value parsers.
std::vector<std::string> fieldsOf(const std::string& text) {
    std::vector<std::string> fields;
    std::size_t from = 0;
    for (std::size_t at = text.find(':'); at != std::string::npos; at = text.find(':', from)) {
        fields.push_back(text.substr(from, at - from));
        from = at + 1;
    }
    // What follows the last colon, or the whole text when there is none; the result has at least
    // one field.
    fields.push_back(text.substr(from));
    return fields;
}

// What one --value or --archive-value sets in a meter's model.
using ModelEdit = std::function<void(vq530sim::MeterModel&)>;

// Checks the text while the command line is read and returns the change to make later, since no
// meter exists yet.
ModelEdit valueEdit(const std::string& text) {
    const auto fields = fieldsOf(text);
    if (fields.size() != 3)
        fail("bad --value " + text + ": give CMD:INDEX:VALUE");
    const long command = number(fields[0], "command");
    const long index = number(fields[1], "index");
    // The limit of 255 is what makes the narrowing to uint8_t in the returned function lossless.
    if ((command != 4 && command != 5 && command != 8) || index > 255)
        fail("bad --value " + text + ": the command is 4, 5 or 8, the index 0 to 255");
    // Command 8 holds integers, 4 and 5 floats: "1.5" is accepted for command 4 and refused for
    // command 8.
    const auto bits = valueBitsOf(fields[2], command != 8);
    if (!bits)
        fail("bad --value " + text + ": not a value of command " + fields[0]);
    // Captured by value, because the function outlives this call and is run once for each meter it
    // is applied to.
    return [command, index, bits = *bits](vq530sim::MeterModel& model) {
        model.setRawValue(static_cast<uint8_t>(command), static_cast<uint8_t>(index), bits);
    };
}

ModelEdit archiveValueEdit(const std::string& text) {
    const auto fields = fieldsOf(text);
    if (fields.size() != 5)
        fail("bad --archive-value " + text + ": give CMD:KIND:COLUMN:CODE:VALUE");
    const long command = number(fields[0], "command");
    const long kind = number(fields[1], "kind");
    const long column = number(fields[2], "column");
    char* end = nullptr;
    errno = 0;
    // Not read with number(), which stops at 2147483647: a date code may use the full 32 bits, up
    // to 4294967295.
    const unsigned long long code = std::strtoull(fields[3].c_str(), &end, 10);
    if ((command != 11 && command != 12) || kind > 255 || column > 255 || fields[3].empty() ||
        *end != '\0' || errno != 0 || code > UINT32_MAX)
        fail("bad --archive-value " + text +
             ": the command is 11 or 12, kind and column 0 to 255, the code a 32-bit number");
    // Of the two archive commands, 11 takes a float and 12 a signed integer.
    const auto bits = valueBitsOf(fields[4], command == 11);
    if (!bits)
        fail("bad --archive-value " + text + ": not a value of command " + fields[0]);
    return [=, bits = *bits](vq530sim::MeterModel& model) {
        model.setArchiveValue(static_cast<uint8_t>(command), static_cast<uint8_t>(kind),
                              static_cast<uint8_t>(column), static_cast<uint32_t>(code), bits);
    };
}

// One --fault-rate, kept until the simulators exist and then given to each of them.
struct RateSpec {
    vq530sim::Fault fault;
    double probability;
    uint32_t seed;
};

} // namespace

int main(int argc, char** argv) {
    // Filled by the options below and handed to each simulator, so several modems share the same
    // settings.
    vq530sim::Simulator::Options options;
    std::string prefix;
    // The folder from the environment comes first, and an empty variable counts as unset;
    // --prefix, read later, replaces either default.
    if (const char* env = std::getenv("VQ530_PREFIX"); env && *env)
        prefix = env;
    else if (const char* home = std::getenv("HOME"))
        prefix = std::string(home) + "/.vq530";
    // 0 means that no COM link is made, so "--com 0" is the same as leaving the option out.
    int com = 0;
    // -1 stands for "not given" here and in dropCallAfter, because 0 is a usable count:
    // "--silent-after 0" means that no request is answered.
    int silentAfter = -1;
    int dropCallAfter = -1;
    int fleetSize = 0;
    int modems = 1;
    // Optional rather than 0 for "not given", since port 0 is a request for a free one.
    std::optional<uint16_t> tcpPort;
    std::vector<std::pair<int, int>> silentMeters; // (meter, requests of a call)
    std::vector<RateSpec> rates;
    std::vector<std::pair<int, vq530sim::Fault>> faults;
    std::optional<MeterClock> clock;
    std::vector<ModelEdit> valueEdits;

    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            printHelp();
            return 0;
        }
        if (arg == "-V" || arg == "--version") {
            printVersion();
            return 0;
        }
        // Checked before the chain, which separates a user's mistake (exit code 2) from an option
        // listed in the table but missing from the chain (70).
        if (!findOption(arg))
            fail("unknown option " + arg);
        // Takes the next argument and moves i past it, so a branch must call this just once. The
        // argument is taken as it stands, even if it looks like another option.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                fail("missing value after " + arg);
            return argv[++i];
        };
        if (arg == "--prefix") {
            prefix = value();
        } else if (arg == "--com") {
            com = static_cast<int>(number(value(), "port"));
        } else if (arg == "--baud") {
            options.baud = static_cast<uint32_t>(number(value(), "baud"));
        } else if (arg == "--modem") {
            options.modemMode = true;
        } else if (arg == "--silent-after") {
            silentAfter = static_cast<int>(number(value(), "count"));
        } else if (arg == "--late-ms") {
            options.lateDelayMs = static_cast<uint32_t>(number(value(), "delay"));
        } else if (arg == "--slow-ms") {
            options.slowDelayMs = static_cast<uint32_t>(number(value(), "delay"));
        } else if (arg == "--dial") {
            const std::string text = value();
            const auto outcome = dialOutcomeByName(text);
            if (!outcome)
                fail("bad --dial " + text);
            options.dialOutcome = *outcome;
        } else if (arg == "--drop-call-after") {
            dropCallAfter = static_cast<int>(number(value(), "count"));
        } else if (arg == "--connect-ms") {
            options.connectDelayMs = static_cast<uint32_t>(number(value(), "delay"));
        } else if (arg == "--fault-rate") {
            const std::string text = value();
            // For "late:0.25:7" the colons are at 4 and 9, so the kind is "late", the probability
            // the four characters from 5, "0.25", and the seed "7". A further colon ends up in the
            // seed, which number() then refuses.
            const auto c1 = text.find(':');
            const auto c2 = c1 == std::string::npos ? c1 : text.find(':', c1 + 1);
            if (c2 == std::string::npos)
                fail("bad --fault-rate " + text);
            const auto fault = faultByName(text.substr(0, c1));
            char* end = nullptr;
            const std::string p = text.substr(c1 + 1, c2 - c1 - 1);
            const double probability = std::strtod(p.c_str(), &end);
            if (!fault || p.empty() || *end != '\0' || probability < 0 || probability > 1)
                fail("bad --fault-rate " + text);
            rates.push_back(
                {*fault, probability, static_cast<uint32_t>(number(text.substr(c2 + 1), "seed"))});
        } else if (arg == "--round-trip-ms") {
            options.roundTripMs = static_cast<uint32_t>(number(value(), "delay"));
        } else if (arg == "--fleet") {
            fleetSize = static_cast<int>(number(value(), "fleet size"));
        } else if (arg == "--tcp") {
            const long port = number(value(), "port");
            if (port > 65535)
                fail("bad --tcp: give a port from 0 to 65535");
            tcpPort = static_cast<uint16_t>(port);
        } else if (arg == "--modems") {
            modems = static_cast<int>(number(value(), "modem count"));
            if (modems < 1 || modems > 64)
                fail("bad --modems: give 1 to 64");
        } else if (arg == "--silent-meter") {
            const std::string text = value();
            const auto c = text.find(':');
            if (c == std::string::npos)
                fail("bad --silent-meter " + text);
            // The meter number is checked after the loop, because --fleet may stand later on the
            // command line.
            silentMeters.emplace_back(static_cast<int>(number(text.substr(0, c), "meter")),
                                      static_cast<int>(number(text.substr(c + 1), "count")));
        } else if (arg == "--clock") {
            const std::string text = value();
            clock = clockOf(text);
            if (!clock)
                fail("bad --clock " + text + ": give YYYY-MM-DDTHH:MM:SS (2000 to 2042) or now");
        } else if (arg == "--value") {
            valueEdits.push_back(valueEdit(value()));
        } else if (arg == "--archive-value") {
            valueEdits.push_back(archiveValueEdit(value()));
        } else if (arg == "--fault") {
            const std::string text = value();
            const auto c = text.find(':');
            // With no colon there is no kind, and the missing fault reports both mistakes.
            // "3:late" gives request 3 a late reply.
            const auto fault =
                c == std::string::npos ? std::nullopt : faultByName(text.substr(c + 1));
            if (!fault)
                fail("bad --fault " + text);
            faults.emplace_back(static_cast<int>(number(text.substr(0, c), "number")), *fault);
        } else {
            // Listed in optionSpecs but not handled here: a fault of this program.
            std::fprintf(stderr, "vq530sim: option %s is not handled\n", arg.c_str());
            return 70;
        }
    }

    // Block the signals in every thread; this one takes them with sigwait.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // A thread inherits the signal mask of the one that creates it, so this has to come before the
    // first Simulator. sigwait also needs the signals blocked: otherwise SIGINT would end the
    // process at once, without the destructors.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    // These checks wait for the whole command line, so the options can come in any order.
    if ((fleetSize > 0 || modems > 1) && !options.modemMode)
        fail("--fleet and --modems need --modem");
    // Without --fleet the size is 0, and any --silent-meter is refused here.
    for (const auto& [meter, requests] : silentMeters)
        if (meter < 1 || meter > fleetSize)
            fail("--silent-meter " + std::to_string(meter) + ": no such meter in the fleet");

    try {
        std::vector<std::unique_ptr<vq530sim::Simulator>> sims;
        for (int m = 0; m < modems; ++m) {
            // The vector holds pointers, so this reference and the simulators themselves stay in
            // place when it grows.
            auto& sim = *sims.emplace_back(std::make_unique<vq530sim::Simulator>(options));
            // Each modem gets the same rates with the same seeds, and the same numbered faults.
            for (const auto& r : rates)
                sim.setFaultRate(r.fault, r.probability, r.seed);
            for (const auto& [n, fault] : faults)
                sim.injectFault(n, fault);
            if (silentAfter >= 0)
                sim.goSilentAfter(silentAfter);
            if (dropCallAfter >= 0)
                sim.dropCallAfter(dropCallAfter);
            if (clock)
                sim.withModel([&](vq530sim::MeterModel& model) {
                    model.setClock(clock->dateCode, clock->seconds);
                });
            // Applied after the clock and in command-line order, the same order as for the fleet
            // meters below.
            for (const ModelEdit& edit : valueEdits)
                sim.withModel(edit);
            for (int k = 1; k <= fleetSize; ++k) {
                // Built anew for each modem, so the modems do not share one meter's model. The
                // clock and the edits above reached only the simulator's own model, which is why
                // they are repeated for this one.
                vq530sim::FleetMeter meter = vq530sim::fleetMeter(k);
                if (clock)
                    meter.model.setClock(clock->dateCode, clock->seconds);
                for (const ModelEdit& edit : valueEdits)
                    edit(meter.model);
                // No break: if a meter is named twice, the last count given stands.
                for (const auto& [silent, requests] : silentMeters)
                    if (silent == k)
                        meter.silentAfter = requests;
                // The meter is moved away here, so changes to it have to come before this line.
                sim.addFleetMeter(vq530sim::fleetNumber(k), std::move(meter));
            }
            std::printf("device: %s\n", sim.devicePath().c_str());
            // With "--com 5 --modems 3" the devices become COM5, COM6 and COM7.
            if (com > 0)
                std::printf("linked: %s\n", sim.linkAsCom(prefix, com + m).c_str());
        }
        // Declared after the simulators and so destroyed before them: the relay is gone by the
        // time the device it was given goes away.
        std::unique_ptr<vq530sim::TcpRelay> relay;
        if (tcpPort) {
            relay = std::make_unique<vq530sim::TcpRelay>(sims.front()->devicePath(), *tcpPort);
            // With "--tcp 0" this line is how the caller learns which port was chosen.
            std::printf("tcp: 127.0.0.1:%u\n", static_cast<unsigned>(relay->port()));
        }
        // Into a pipe stdout is buffered in blocks; without the flush, a script waiting for the
        // device line would not see it while the program sleeps in sigwait.
        std::fflush(stdout);
        int sig = 0;
        // The main thread sleeps here for the whole service. Either signal lets it leave the block
        // normally, which destroys the relay and then the simulators.
        sigwait(&signals, &sig);
    } catch (const std::exception& e) {
        // Reached when a simulator, a link or the relay cannot be set up; what was already built
        // has been destroyed by then.
        std::fprintf(stderr, "vq530sim: %s\n", e.what());
        return 1;
    }
    return 0;
}
