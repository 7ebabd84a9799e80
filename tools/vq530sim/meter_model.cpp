/*
 * Builds and checks the 11-byte frames of the meter and computes its answer to a request.
 * MeterModel::answer picks the bytes of a request apart, takes a 32-bit value from the clock,
 * valueBits or archiveBits, and seals it in a reply with a checksum. Stored overrides come first;
 * where there is none, the value is worked out from the index or the date alone, so the same
 * request gives the same answer each time. Floats and integers both travel as raw bits in the same
 * four-byte field.
 */
#include "tools/vq530sim/simulator.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace vq530sim {

// Sums bytes 0 to 8 and byte 10, modulo 256. Byte 9 is left out because it holds the checksum
// itself.
uint8_t frameChecksum(const Frame& frame) {
    unsigned sum = 0;
    for (int i = 0; i < 9; ++i)
        sum += frame[i];
    sum += frame[10];
    return static_cast<uint8_t>(sum & 0xFFu);
}

bool checksumValid(const Frame& frame) {
    return frameChecksum(frame) == frame[9];
}

// Stores the value in bytes 5 to 8, lowest byte first; valueField reads it back in the same order.
static void putValue(Frame& frame, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        frame[5 + i] = static_cast<uint8_t>((value >> (8 * i)) & 0xFFu);
}

Frame makeRequest(uint8_t address, uint8_t command, uint8_t byte3, uint8_t byte4, uint32_t value) {
    Frame f{};
    f[0] = '#';
    f[1] = address;
    f[2] = command;
    f[3] = byte3;
    f[4] = byte4;
    putValue(f, value);
    f[10] = 0x0D;
    // Has to come last: the sum covers every other byte, including the closing 0x0D.
    f[9] = frameChecksum(f);
    return f;
}

uint32_t valueField(const Frame& frame) {
    return static_cast<uint32_t>(frame[5]) | (static_cast<uint32_t>(frame[6]) << 8) |
           (static_cast<uint32_t>(frame[7]) << 16) | (static_cast<uint32_t>(frame[8]) << 24);
}

uint32_t floatBits(float value) {
    // Copied with memcpy because reading a float through an integer pointer is undefined
    // behaviour.
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

float bitsToFloat(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Packs the date as decimal digits YYMMDDhhmm. Years run from 2000 to 2042; 2043 would need
// 4300000000, which no longer fits in 32 bits and wraps.
uint32_t makeDateCode(unsigned year, unsigned month, unsigned day, unsigned hour, unsigned minute) {
    return (year - 2000u) * 100000000u + month * 1000000u + day * 10000u + hour * 100u + minute;
}

namespace {

struct DateParts {
    unsigned yy, mm, dd, hh, mi;
};

// Undoes makeDateCode by dividing from the top digits down. Nothing is checked for range: code 0
// gives month 0 and day 0, so the users of the parts have to cope with that.
DateParts splitDateCode(uint32_t c) {
    DateParts p{};
    p.yy = c / 100000000u;
    uint32_t r = c - p.yy * 100000000u;
    p.mm = r / 1000000u;
    r -= p.mm * 1000000u;
    p.dd = r / 10000u;
    r -= p.dd * 10000u;
    p.hh = r / 100u;
    p.mi = r - p.hh * 100u;
    return p;
}

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's days_from_civil).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    // January and February count to the year before, which puts the leap day at the end of the
    // counted year.
    y -= m <= 2;
    // Rounds down for negative years too, where plain division would round towards zero.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// A month outside 1 to 12 gives 30, which also keeps the index into the table valid.
unsigned monthDays(unsigned year, unsigned month) {
    static const unsigned days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12)
        return 30;
    if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0))
        return 29;
    return days[month - 1];
}

// Days from 2020-01-01 to the end of the given day, >= 0.
int64_t dayNumber(const DateParts& p) {
    const unsigned month = (p.mm >= 1 && p.mm <= 12) ? p.mm : 1;
    // Adds the day itself, not the day minus one, so 2020-01-01 gives 1. Earlier dates are raised
    // to 0 below.
    const int64_t n = daysFromCivil(2000 + p.yy, month, 1) - daysFromCivil(2020, 1, 1) +
                      static_cast<int64_t>(p.dd);
    return std::max<int64_t>(0, n);
}

int32_t clampCount(int64_t v) {
    if (v < 0)
        return 0;
    if (v > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(v);
}

// Indexed by columns 0 to 3: base and step of the archive rates, then the daily amount behind the
// archive counts.
constexpr float kBase[4] = {20.0f, 200.0f, 0.5f, 8000.0f};
constexpr float kStep[4] = {0.25f, 2.0f, 0.125f, 64.0f};
constexpr int64_t kPerDay[4] = {48123, 48211, 12007, 19213};

constexpr uint32_t kDefaultClock = 2405171230u; // 2024-05-17 12:30
constexpr uint8_t kDefaultSeconds = 45;

} // namespace

MeterModel::MeterModel() : clockCode_(kDefaultClock), clockSeconds_(kDefaultSeconds) {}

float MeterModel::defaultParameter(uint8_t index) {
    switch (index) {
    case 0:
        return 812.0f;
    case 1:
        return 1234.0f;
    case 2:
        return 12.0f;
    case 3:
        return 25.0f;
    case 4:
        return 1.0f;
    case 5:
        return 4.0f;
    case 6:
        return 1.0f;
    case 7:
        return 9600.0f;
    case 8:
        return 0.0f;
    case 9:
        return 1.0f;
    case 10:
        return 50.0f;
    case 20:
        return 500.0f;
    case 30:
        return 5.0f;
    case 40:
        return 20000.0f;
    default:
        // Unlisted parameters still differ from each other: index 12 gives 3.0 and index 13 gives
        // 3.25.
        return static_cast<float>(index) / 4.0f;
    }
}

float MeterModel::defaultMeasurement(uint8_t index) {
    return 12.5f + 1.25f * static_cast<float>(index);
}

int32_t MeterModel::defaultTotal(uint8_t index) {
    return 123456 * (static_cast<int32_t>(index) + 1);
}

void MeterModel::setParameter(uint8_t index, float value) {
    // The key starts with the command that reads the value: 4 for measurements, 5 for parameters,
    // 8 for totals. Commands 4 and 5 hold float bits, 8 an integer.
    valueOverrides_[{5, index}] = floatBits(value);
}

void MeterModel::setMeasurement(uint8_t index, float value) {
    valueOverrides_[{4, index}] = floatBits(value);
}

void MeterModel::setTotal(uint8_t index, int32_t value) {
    valueOverrides_[{8, index}] = static_cast<uint32_t>(value);
}

void MeterModel::setRawValue(uint8_t command, uint8_t index, uint32_t bits) {
    // Other commands are ignored without an error, since answer looks up only these three here.
    if (command == 4 || command == 5 || command == 8)
        valueOverrides_[{command, index}] = bits;
}

// Drops the overrides so the defaults show again; the clock keeps its setting.
void MeterModel::resetValues() {
    valueOverrides_.clear();
    archiveOverrides_.clear();
}

void MeterModel::setClock(uint32_t dateCode, uint8_t seconds) {
    clockCode_ = dateCode;
    clockSeconds_ = seconds;
}

uint32_t MeterModel::clockCode() const {
    return clockCode_;
}
uint8_t MeterModel::clockSeconds() const {
    return clockSeconds_;
}

uint32_t MeterModel::valueBits(uint8_t command, uint8_t index) const {
    auto it = valueOverrides_.find({command, index});
    if (it != valueOverrides_.end())
        return it->second;
    switch (command) {
    case 4:
        return floatBits(defaultMeasurement(index));
    case 5:
        return floatBits(defaultParameter(index));
    case 8:
        return static_cast<uint32_t>(defaultTotal(index));
    default:
        return 0;
    }
}

float MeterModel::defaultArchiveRate(uint8_t kind, uint8_t column, uint32_t dateCode) {
    if (column > 3)
        return 0.0f;
    const DateParts p = splitDateCode(dateCode);
    // For 2024-05-17 at 12 hours k is 17 + 12 + 10 = 39, so column 0 gives 20 + 0.25 * 39 = 29.75.
    // A kind other than 0 adds half a step, 29.875.
    const float k = static_cast<float>(p.dd + p.hh + 2 * p.mm);
    float v = kBase[column] + kStep[column] * k;
    if (kind != 0)
        v += kStep[column] / 2.0f;
    return v;
}

// Kind 0 varies with the hour, kind 1 with the day, kind 2 scales with the length of the month,
// and kind 4 grows with the days since 2020. The arithmetic is in 64 bits, and clampCount then
// limits it to 0 through INT32_MAX.
int32_t MeterModel::defaultArchiveCount(uint8_t kind, uint8_t column, uint32_t dateCode) {
    if (column > 8)
        return 0;
    const DateParts p = splitDateCode(dateCode);
    const int64_t dd = p.dd, hh = p.hh;
    const int64_t n = static_cast<int64_t>(column) - 4; // 0 = Tc, 1..4 = B1..B4
    switch (kind) {
    case 0:
        if (column <= 3)
            return clampCount(kPerDay[column] / 24 + hh);
        if (n == 0)
            return clampCount(10000 - (hh == 12 ? 50 * dd : 0));
        // Chosen to agree with kind 1: the 24 hours of a day add up to 240000 - 2400 * n - 55200 -
        // 2400 * dd, which is the 184800 - 2400 * (n + dd) given there.
        return clampCount(10000 - 100 * n - 200 * hh - 100 * dd);
    case 1:
        if (column <= 3)
            return clampCount(kPerDay[column] + dd);
        if (n == 0)
            return clampCount(240000 - 50 * dd);
        return clampCount(184800 - 2400 * (n + dd));
    case 2: {
        const int64_t d = monthDays(2000 + p.yy, p.mm);
        if (column <= 3)
            return clampCount(kPerDay[column] * d);
        if (n == 0)
            return clampCount(239000 * d);
        return clampCount((200000 - 10000 * n) * d);
    }
    case 4: {
        const int64_t days = dayNumber(p);
        // A running total. Column 0 stands at 1000000 + 48123 = 1048123 at the end of 2020-01-01.
        if (column <= 3)
            return clampCount(1000000 * (static_cast<int64_t>(column) + 1) +
                              kPerDay[column] * days);
        if (n == 0)
            return clampCount(10000 + 239000 * days);
        return clampCount(20000 * n + (200000 - 10000 * n) * days);
    }
    default:
        return 0;
    }
}

void MeterModel::setArchiveValue(uint8_t command, uint8_t kind, uint8_t column, uint32_t dateCode,
                                 uint32_t bits) {
    if (command == 11 || command == 12)
        archiveOverrides_[{command, kind, column, dateCode}] = bits;
}

uint32_t MeterModel::archiveBits(uint8_t command, uint8_t kind, uint8_t column,
                                 uint32_t dateCode) const {
    // The whole date code is part of the key, so an override applies only to a request with the
    // same date down to the minute.
    auto it = archiveOverrides_.find({command, kind, column, dateCode});
    if (it != archiveOverrides_.end())
        return it->second;
    if (command == 11)
        return floatBits(defaultArchiveRate(kind, column, dateCode));
    return static_cast<uint32_t>(defaultArchiveCount(kind, column, dateCode));
}

// Returns nullopt for an unknown command. The checksum and address of the request are not examined
// here, so a caller that cares has to do that first. Only command 0 changes the model.
std::optional<Frame> MeterModel::answer(const Frame& request) {
    const uint8_t command = request[2];
    Frame reply{};
    reply[0] = '#';
    reply[1] = request[1];
    reply[2] = command;
    reply[3] = request[3];
    reply[4] = request[4];
    reply[10] = 0x0D;
    switch (command) {
    case 0:
        // Byte 3 carries the seconds and the value field the date code. The fall through then
        // replies with the clock just set.
        setClock(valueField(request), request[3]);
        [[fallthrough]];
    case 1:
        reply[3] = clockSeconds_;
        putValue(reply, clockCode_);
        break;
    case 4:
    case 5:
    case 8:
        putValue(reply, valueBits(command, request[3]));
        break;
    case 11:
    case 12:
        // Archive requests hold the column in byte 3, the kind in byte 4 and the date in the value
        // field, which the reply overwrites with the result.
        putValue(reply, archiveBits(command, request[4], request[3], valueField(request)));
        break;
    default:
        return std::nullopt;
    }
    reply[9] = frameChecksum(reply);
    return reply;
}

} // namespace vq530sim
