/*
 * Reads the meter's clock, as label texts or as a record, and sets it from the PC's clock. Both
 * reads send the same request and take a date code and a seconds byte from the link's reply frame.
 * They differ when no answer comes: the text path decodes the frame regardless, while the record
 * path leaves the meter time empty and marks the record unanswered.
 */
#include "meter/readings/device_clock.h"

#include "meter/flow_state.h"
#include "meter/link/date_code.h"
#include "meter/link/transact.h"
#include "meter/operation_scope.h"
#include "meter/records/value_decoding.h"
#include "platform/errors.h"

namespace readings {
namespace {

// Nine or less gets a leading zero; anything else is written whole (255 stays 255).
QString twoDigits(std::uint32_t value) {
    return value <= 9 ? QStringLiteral("0") + QString::number(value) : QString::number(value);
}

// Command 1, up to 16 tries; whether the last one was answered.
bool requestClock(meterlink::Link& link) {
    return meterlink::Transact(link, 1, 0, 0, 0, 15, 30);
}

} // namespace

ClockTexts clockTexts(std::uint32_t dateCode, std::uint8_t seconds) {
    const auto parts = meterlink::decodeDateCode(dateCode);
    return {QStringLiteral("Дата:  ") + QString::number(records::meterYear(parts.yy)) + u'.' +
                twoDigits(parts.month) + u'.' + twoDigits(parts.day) + u' ',
            QStringLiteral("Время:  ") + twoDigits(parts.hour) + u':' + twoDigits(parts.minute) +
                u':' + twoDigits(seconds)};
}

ClockTexts ReadClock(meterlink::Link& link) {
    requestClock(link);
    const auto reply = link.replyFrame();
    return clockTexts(meterlink::replyUnsigned(reply), meterlink::replyByte(reply));
}

records::ClockRecord runClockRead(FlowState& state, const OperationView& view) {
    const OperationScope scope(state, view, clockReadRequests);
    records::ClockRecord record;
    // The PC time is taken before the request, so the time spent on retries counts into the
    // difference between the two clocks.
    record.pcTime = view.now();
    record.answered = requestClock(state.link);
    if (record.answered) {
        const auto reply = state.link.replyFrame();
        // This can still be none for an answered request, when the reply holds no real date or
        // time, so `answered` alone does not mean that meterTime is set.
        record.meterTime =
            records::meterClockTime(meterlink::replyUnsigned(reply), meterlink::replyByte(reply));
    }
    // Emitted for a failed read too; consumers tell the cases apart by `answered`.
    records::emitClock(state, record);
    return record;
}

void SetClock(meterlink::Link& link, const QDateTime& pcClock) {
    const QDate date = pcClock.date();
    const QTime time = pcClock.time();
    // Must come before the subtraction of 2000 below, where an earlier year would go negative and
    // wrap in the unsigned cast. An invalid date has the year 0 in Qt and is refused here as well.
    if (!meterlink::yearIsCodable(date.year()))
        throw platform::PlatformError(
            QStringLiteral("The PC clock shows the year %1; the meter clock can only be set to a "
                           "year from %2 to %3. Nothing was sent.")
                .arg(date.year())
                .arg(meterlink::firstCodableYear)
                .arg(meterlink::lastCodableYear));
    // The year travels as an offset from 2000, so 2024 goes in as 24.
    const std::uint32_t code = meterlink::DateCode(
        static_cast<std::uint32_t>(date.year() - 2000), static_cast<std::uint32_t>(date.month()),
        static_cast<std::uint32_t>(date.day()), static_cast<std::uint32_t>(time.hour()),
        static_cast<std::uint32_t>(time.minute()));
    // The date code ends at the minutes, so the seconds are passed separately as a byte.
    meterlink::Transact(link, 0, static_cast<std::uint8_t>(time.second()), 0, code, 10, 30);
}

} // namespace readings
