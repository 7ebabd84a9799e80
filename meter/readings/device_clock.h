#pragma once

#include "meter/records/meter_records.h"

#include <QDateTime>
#include <QString>
#include <cstdint>

struct FlowState;
struct OperationView;

namespace meterlink {
struct Link;
}

namespace readings {

struct ClockTexts {
    QString date; // Label40
    QString time; // Label41
};

// "Дата:  2024.03.15 " and "Время:  12:30:07" from a DateCode and the seconds byte; no
// plausibility test, so the fill pattern shows as 2000.16.84 and 30:09:01.
ClockTexts clockTexts(std::uint32_t dateCode, std::uint8_t seconds);

// Reads the meter clock (command 1, up to 16 tries) and decodes whatever the reply buffer
// holds afterwards.
ClockTexts ReadClock(meterlink::Link& link);

// The clock read as an operation of its own: the meter's time against the PC's at the read,
// handed to the view's records and returned.
records::ClockRecord runClockRead(FlowState& state, const OperationView& view);
constexpr int clockReadRequests = 1;

// Sends the PC clock (command 0). A year outside 2000..2042 cannot travel in a DateCode and
// is refused with platform::PlatformError before anything is sent.
void SetClock(meterlink::Link& link, const QDateTime& pcClock);

} // namespace readings
