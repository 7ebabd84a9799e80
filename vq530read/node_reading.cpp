#include "vq530read/node_reading.h"

#include "meter/archives/archive_requests.h"
#include "meter/flow_state.h"
#include "meter/link/date_code.h"

#include <QDate>
#include <QTime>

namespace vq530read {
namespace {

constexpr double hourCountsPerHour = 10000.0;
constexpr int lastRateColumn = 3;
constexpr int mainsColumn = 4;
constexpr std::array<int, 5> fourValueGroups = {50, 72, 112, 116, 135};

// The day `day` of month/year counted from the month's first, so that day 0 is the last day of
// the month before, as the meter reads it.
QDate dayOf(const meterlink::DateCodeParts& parts) {
    const QDate first(2000 + static_cast<int>(parts.yy), static_cast<int>(parts.month), 1);
    return first.isValid() ? first.addDays(static_cast<qint64>(parts.day) - 1) : QDate();
}

QString recordTime(std::uint8_t kind, const meterlink::DateCodeParts& parts) {
    const QDate day = dayOf(parts);
    if (!day.isValid())
        return {};
    switch (kind) {
    case archives::HourRecord:
        return QDateTime(day, QTime(static_cast<int>(parts.hour % 24), 0)).toString(Qt::ISODate);
    case archives::DayRecord:
        return day.toString(Qt::ISODate);
    case archives::MonthRecord:
        return QDate(2000 + static_cast<int>(parts.yy), static_cast<int>(parts.month), 1)
            .toString(QStringLiteral("yyyy-MM"));
    default:
        return QDateTime(day, QTime(23, 59, 59)).toString(Qt::ISODate);
    }
}

QString recordName(std::uint8_t kind) {
    switch (kind) {
    case archives::HourRecord:
        return QStringLiteral("hour");
    case archives::DayRecord:
        return QStringLiteral("day");
    case archives::MonthRecord:
        return QStringLiteral("month");
    default:
        return QStringLiteral("day-end");
    }
}

double channelVolume(const FlowState& state, int channel, double count) {
    const int decimals = state.ColumnFormats[static_cast<std::size_t>(channel - 1)].decimals;
    return count / meterlink::divisorFor(state.DecimalDivisors, decimals);
}

MeterValue hoursValue(const QString& record, const QString& time, int channel, double count,
                      bool answered) {
    return {record,
            time,
            channel,
            channel == 0 ? QStringLiteral("Tc") : QStringLiteral("B"),
            QStringLiteral("h"),
            count / hourCountsPerHour,
            answered};
}

} // namespace

QString targetLabel(const ReadTarget& target) {
    if (target.node == 0)
        return QStringLiteral("meter");
    // The name comes from a user's file and goes to a terminal or the journal: no control
    // character of it gets there.
    QString name = target.name;
    for (QChar& c : name)
        if (c.category() == QChar::Other_Control)
            c = u'?';
    return name.isEmpty() ? QStringLiteral("node %1").arg(target.node)
                          : QStringLiteral("node %1 (%2)").arg(target.node).arg(name);
}

MeterValue archiveMeterValue(const archives::StoredArchiveValue& stored, const FlowState& state) {
    const auto parts = meterlink::decodeDateCode(stored.dateCode);
    const QString record = recordName(stored.kind);
    const QString time = recordTime(stored.kind, parts);
    const int column = stored.column;
    if (column > lastRateColumn)
        return hoursValue(record, time, column == mainsColumn ? 0 : column - mainsColumn,
                          stored.value, stored.answered);
    const int channel = column + 1;
    const bool rate = stored.kind == archives::HourRecord || stored.kind == archives::DayRecord;
    if (rate)
        return {record,       time,           channel, QStringLiteral("G"), QStringLiteral("m3/h"),
                stored.value, stored.answered};
    return {record,
            time,
            channel,
            QStringLiteral("V"),
            QStringLiteral("m3"),
            channelVolume(state, channel, stored.value),
            stored.answered};
}

std::optional<QString> meterClockText(std::uint32_t dateCode, std::uint8_t seconds) {
    const auto parts = meterlink::decodeDateCode(dateCode);
    const QDate date(2000 + static_cast<int>(parts.yy), static_cast<int>(parts.month),
                     static_cast<int>(parts.day));
    const QTime time(static_cast<int>(parts.hour), static_cast<int>(parts.minute),
                     static_cast<int>(seconds));
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    return QDateTime(date, time).toString(Qt::ISODate);
}

QList<MeterValue> currentMeterValues(const FlowState& state, const QString& time) {
    const meterlink::ParamValues& values = state.ParamValues;
    const QString record = QStringLiteral("current");
    QList<MeterValue> list;
    for (int channel = 1; channel <= 4; ++channel) {
        const auto index = static_cast<std::uint8_t>(channel - 1);
        list << MeterValue{record,
                           time,
                           channel,
                           QStringLiteral("G"),
                           QStringLiteral("m3/h"),
                           values.measurement(index),
                           !values.unanswered[256u + index]};
    }
    for (int channel = 1; channel <= 4; ++channel) {
        const auto index = static_cast<std::uint8_t>(channel - 1);
        list << MeterValue{record,
                           time,
                           channel,
                           QStringLiteral("V"),
                           QStringLiteral("m3"),
                           channelVolume(state, channel, values.total(index)),
                           !values.unanswered[512u + index]};
    }
    for (int channel = 1; channel <= 4; ++channel) {
        const auto index = static_cast<std::uint8_t>(8 + channel);
        list << hoursValue(record, time, channel, values.total(index),
                           !values.unanswered[512u + index]);
    }
    list << hoursValue(record, time, 0, values.total(8), !values.unanswered[512u + 8]);
    return list;
}

QList<ParameterValue> reportedParameters(const FlowState& state) {
    QList<ParameterValue> list;
    const auto nameOf = [&](int index) {
        return state.ParamNames[static_cast<std::size_t>(index)];
    };
    for (int index = 0; index <= 138; ++index) {
        if (index >= 120 && index <= 134)
            continue; // the report never asks for these
        ParameterValue parameter;
        parameter.index = index;
        parameter.value = state.ParamValues.parameter(static_cast<std::uint8_t>(index));
        parameter.answered = !state.ParamValues.unanswered[static_cast<std::size_t>(index)];
        if (index >= 10 && index < 50) {
            parameter.name = nameOf(10 + index % 10);
            parameter.channel = index / 10;
        } else {
            parameter.name = nameOf(index);
            for (const int first : fourValueGroups) {
                if (index >= first && index < first + 4) {
                    parameter.name = nameOf(first);
                    parameter.channel = index - first + 1;
                }
            }
        }
        list << parameter;
    }
    return list;
}

} // namespace vq530read
