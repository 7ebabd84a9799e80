/*
 * Requests archive values from the meter column by column and passes each on twice: as a number in
 * the report tables of FlowState and as a decoded record through emitValue. Everything is steered
 * by state.archiveAddress: a series function sets the kind, date code and slot, readColumns steps
 * the column, and the column readers send that address and store under it, so it must be complete
 * before a reader runs. The functions for known values send nothing and work from records already
 * held.
 */
#include "meter/archives/archive_requests.h"

#include "meter/archives/archive_record.h"
#include "meter/flow_state.h"
#include "meter/link/date_code.h"
#include "meter/operation_scope.h"
#include "meter/records/record_book.h"

#include <array>
#include <cmath>
#include <optional>

namespace archives {
namespace {

constexpr std::uint8_t rateCommand = 11;
constexpr std::uint8_t countCommand = 12;
constexpr int rateRetryLimit = 10;
constexpr int incrementRetryLimit = 10;
constexpr int totalRetryLimit = 12;
constexpr std::uint32_t drainMs = 30;
constexpr std::int32_t fullDay = 240000;
constexpr std::int32_t fullDayThreshold = 239900;
constexpr int lastRateColumn = 3;
// The tables are shared by the record kinds, so the month's values take the same place as those of
// hour 23 or day 23.
constexpr std::uint16_t monthRecordSlot = 23;

// The slot is not part of the request; it only decides where the reply is stored.
bool sendCurrentRequest(FlowState& state, std::uint8_t command, int retryLimit) {
    const ArchiveAddress& address = state.archiveAddress;
    return meterlink::Transact(state.link, command, address.ArchiveColumn, address.ArchiveKind,
                               address.DateCode, retryLimit, drainMs);
}

void storeValue(FlowState& state, double value, bool answered,
                std::optional<double> unruled = std::nullopt) {
    const ArchiveAddress& address = state.archiveAddress;
    ArchiveTables& tables = state.ArchiveTables;
    // The value is written even when the request went unanswered. The table has no mark for that;
    // only the emitted record carries the answered flag.
    tables.at(address.ArchiveColumn + 1, address.ArchiveSlot) = value;
    // Decoded now, with the channel scaling of this moment: a later request reuses the slot.
    records::emitValue(state, archiveRecordOf({address.ArchiveKind, address.ArchiveColumn,
                                               address.DateCode, value, unruled, answered},
                                              state.ColumnFormats, state.DecimalDivisors));
}

void storeCount(FlowState& state, std::int32_t value, bool answered,
                std::optional<double> unruled = std::nullopt) {
    // A column past the last is dropped here, after its request has already been sent.
    if (state.archiveAddress.ArchiveColumn < archiveColumnCount)
        storeValue(state, static_cast<double>(value), answered, unruled);
}

std::uint32_t codeOf(int yy, int month, int day, int hour) {
    // Callers have refused years that do not fit; the arithmetic itself is the meter's
    // unsigned one.
    return meterlink::DateCode(static_cast<std::uint32_t>(yy), static_cast<std::uint32_t>(month),
                               static_cast<std::uint32_t>(day), static_cast<std::uint32_t>(hour),
                               0);
}

void readColumns(FlowState& state, int first, int last, void (*read)(FlowState&)) {
    for (int column = first; column <= last; ++column) {
        state.archiveAddress.ArchiveColumn = static_cast<std::uint8_t>(column);
        read(state);
    }
}

bool takeKnownRecord(records::RecordBook& book, const records::KnownValues& known,
                     std::uint8_t kind, std::uint32_t dateCode) {
    // The whole record is looked up before anything is added, so a false result leaves the book
    // untouched and no partial record gets in.
    const auto values = knownRecord(known, kind, dateCode);
    if (!values)
        return false;
    for (const records::ValueRecord& value : *values)
        book.add(value);
    return true;
}

} // namespace

// Both bounds are exclusive: 239901 to 239999 become 240000, while 239900, 240000 and anything
// larger or negative stay as they are.
std::int32_t applyFullDayRule(std::int32_t value) {
    return value > fullDayThreshold && value < fullDay ? fullDay : value;
}

void ReadArchiveRate(FlowState& state) {
    const bool answered = sendCurrentRequest(state, rateCommand, rateRetryLimit);
    if (state.archiveAddress.ArchiveColumn <= lastRateColumn)
        storeValue(state, static_cast<double>(meterlink::replyFloat(state.link.replyFrame())),
                   answered);
}

void ReadArchiveIncrement(FlowState& state) {
    const bool answered = sendCurrentRequest(state, countCommand, incrementRetryLimit);
    const std::int32_t count = meterlink::replySigned(state.link.replyFrame());
    const std::int32_t ruled = applyFullDayRule(count);
    // The original count goes along only when the rule changed it, so an empty one means the
    // stored value is what was decoded from the reply.
    storeCount(state, ruled, answered,
               ruled != count ? std::optional<double>(count) : std::nullopt);
}

// The full-day rule is not applied to totals: 239950 stays 239950.
void ReadArchiveTotal(FlowState& state) {
    const bool answered = sendCurrentRequest(state, countCommand, totalRetryLimit);
    storeCount(state, meterlink::replySigned(state.link.replyFrame()), answered);
}

// The first four columns are floats asked for with one command, the rest signed integers asked for
// with another, so each range needs its own reader to decode the reply correctly.
void ReadArchiveRecord(FlowState& state) {
    readColumns(state, 0, lastRateColumn, ReadArchiveRate);
    readColumns(state, lastRateColumn + 1, archiveColumnCount - 1, ReadArchiveIncrement);
}

void ReadHourSeries(FlowState& state, const OperationView& view, const SelectedDate& date) {
    state.archiveAddress.ArchiveKind = HourRecord;
    for (int hour = 0; hour <= 23; ++hour) {
        state.archiveAddress.DateCode =
            codeOf(selectedYy(date), date.SelectedMonth, date.SelectedDay, hour);
        state.archiveAddress.ArchiveSlot = static_cast<std::uint16_t>(hour);
        ReadArchiveRecord(state);
        // The last hour gives 4 * 23 = 92, so the bar stays within its range until the final call
        // sets 100.
        view.setProgress(4 * hour);
    }
    view.setProgress(100);
}

void ReadDaySeries(FlowState& state, const OperationView& view, const SelectedDate& date) {
    state.archiveAddress.ArchiveKind = DayRecord;
    for (int day = 1; day <= date.SelectedMonthDays; ++day) {
        state.archiveAddress.DateCode =
            codeOf(selectedYy(date), date.SelectedMonth, day, closingHour);
        // The slot is the day itself, from 1, whereas the hour series starts at slot 0.
        state.archiveAddress.ArchiveSlot = static_cast<std::uint16_t>(day);
        ReadArchiveRecord(state);
        view.setProgress(3 * day);
    }
    view.setProgress(100);
}

// Addresses and stores the day just as one step of ReadDaySeries does, but leaves the progress
// alone.
void ReadDayRecordOf(FlowState& state, const SelectedDate& date, int day) {
    state.archiveAddress.ArchiveKind = DayRecord;
    state.archiveAddress.DateCode = codeOf(selectedYy(date), date.SelectedMonth, day, closingHour);
    state.archiveAddress.ArchiveSlot = static_cast<std::uint16_t>(day);
    ReadArchiveRecord(state);
}

void ReadDayEndTotals(FlowState& state, int yy, int month, int day) {
    state.archiveAddress.ArchiveKind = DayEndTotals;
    state.archiveAddress.DateCode = codeOf(yy, month, day, closingHour);
    // This is also the slot of the same day's DayRecord, so these totals replace its numbers in
    // the tables; whatever is needed from there must be taken first.
    state.archiveAddress.ArchiveSlot = static_cast<std::uint16_t>(day);
    readColumns(state, 0, archiveColumnCount - 1, ReadArchiveTotal);
}

// Fills only the book. The report tables keep what they held, unlike after ReadDayRecordOf.
bool TakeKnownDayRecord(records::RecordBook& book, const records::KnownValues& known, int yy,
                        int month, int day) {
    return takeKnownRecord(book, known, DayRecord, codeOf(yy, month, day, closingHour));
}

bool TakeKnownDayEndTotals(records::RecordBook& book, const records::KnownValues& known, int yy,
                           int month, int day) {
    return takeKnownRecord(book, known, DayEndTotals, codeOf(yy, month, day, closingHour));
}

// Makes the same complete lookup as TakeKnownDayRecord but adds nothing, so it can be asked
// beforehand.
bool KnowsDayRecord(const records::KnownValues& known, int yy, int month, int day) {
    return knownRecord(known, DayRecord, codeOf(yy, month, day, closingHour)).has_value();
}

bool KnowsDayEndTotals(const records::KnownValues& known, int yy, int month, int day) {
    return knownRecord(known, DayEndTotals, codeOf(yy, month, day, closingHour)).has_value();
}

// Goes through the same coding and decoding as a request, so the result equals the period carried
// by that request's records.
QDateTime recordPeriod(std::uint8_t kind, int yy, int month, int day, int hour) {
    return archivePeriod(kind, codeOf(yy, month, day, hour));
}

std::uint16_t reportDayOf(double parameter) {
    // Bank 0 never holds more than one million, but a negative, infinite or NaN answer is
    // possible; keep the conversion defined for all of them.
    if (!std::isfinite(parameter) || std::fabs(parameter) >= 2147483648.0)
        return 0;
    // The fraction is dropped, not rounded, so 25.9 gives day 25.
    return static_cast<std::uint16_t>(static_cast<std::int32_t>(std::trunc(parameter)));
}

void ReadMonthRecord(FlowState& state, const OperationView& view, const SelectedDate& date) {
    // The report day comes from the parameters already held in the state; they must be loaded
    // before this call, as nothing here requests them.
    const std::uint16_t reportDay = reportDayOf(state.ParamValues.parameter(3));
    state.archiveAddress.ArchiveKind = MonthRecord;
    state.archiveAddress.DateCode =
        codeOf(selectedYy(date), date.SelectedMonth, reportDay, closingHour);
    state.archiveAddress.ArchiveSlot = monthRecordSlot;
    // In a month record the first four columns are volumes sent as counts, so one reader serves
    // all columns. The full-day rule therefore reaches volumes too, which is where the unraised
    // count is needed.
    readColumns(state, 0, archiveColumnCount - 1, ReadArchiveIncrement);
    view.setProgress(100);
}

} // namespace archives
