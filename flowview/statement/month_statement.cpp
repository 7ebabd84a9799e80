/*
 * Turns reading rows into the monthly statement of each meter. buildStatement fetches the month's
 * records and the day-end integrators from the database, and statementOfRows, which needs no
 * database itself, groups them by serial, names each meter by its latest read and sums the
 * results. In between, nodeStatement fixes the days covered and draws each value through take,
 * which gives either a figure or a flag with the reason there is none. Sums and checks round by
 * the decimals the values carry, so that binary fractions neither show in a total nor pass for a
 * disagreement.
 */
#include "flowview/statement/month_statement.h"

#include "meter/records/value_flags.h"
#include "store/store_reader.h"

#include <QLocale>
#include <QMap>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include <utility>

namespace statement {

namespace {

constexpr int reportingDayParameter = 3;
// Must match the size of NodeStatement::channels, which nodeStatement indexes by channel - 1.
constexpr int channelCount = 4;
// An hour counter may round up in its last decimal; more than that is a fault of the record.
constexpr double hoursSlack = 0.005;

using Key = std::pair<QString, QString>; // node, serial

// One value of the store as the statement sees it.
struct Stored {
    bool answered = false;
    // May be empty or not finite even when the meter answered; take flags both as NotFinite.
    std::optional<double> value;
    bool periodNotOver = false; // read before its period had ended by the meter's clock
};

// Of the row's flags only AfterMeterClock reaches the statement; other flags do not influence it.
Stored storedOf(const store::ReadingRow& row) {
    return {row.answered, row.value,
            (records::flagsFromNames(row.flags) & records::AfterMeterClock) != 0};
}

// What statementOfRows gathers for one serial. The maps hold one value per key, so of two rows for
// the same record the later in the list replaces the earlier.
struct NodeRows {
    QMap<QString, Stored> month;  // "V1", "B3", "Tc0" ...
    // The key is the row's whole periodStart followed by the slot, so channel 1 at the end of 31
    // May is looked up as "2024-05-31T23:59:59V1".
    QMap<QString, Stored> dayEnd; // "2024-05-31V1" ...
    QString storedStart;
    QString storedEnd;
    // The node the meter was last read through: a period names the read that last wrote it,
    // so a node renamed, a meter moved or a visit on a direct line in the middle of the month
    // leaves one meter's periods under several names.
    QString node;
    // Compared as text, so the latest read is found only while all rows write readAt in one
    // sortable format. On equal times the later row in the list wins.
    QString nodeReadAt;
    void nameFrom(const store::ReadingRow& row) {
        // A direct line names no node; the node the meter belongs to is the one it is called as.
        if (row.node.isEmpty() || row.readAt < nodeReadAt)
            return;
        node = row.node;
        nodeReadAt = row.readAt;
    }
};

QString slot(const QString& quantity, int channel) {
    return quantity + QString::number(channel);
}

// Has to equal the periodStart of a day-end row character for character: find looks for the exact
// key, and any other spelling would come out as a missing record.
QString dayEndTime(const QDate& day) {
    return day.toString(u"yyyy-MM-dd") + QStringLiteral("T23:59:59");
}

// A day the month lacks becomes its last day: 31 gives 30 in April and 29 in February 2024.
QDate dayOfMonth(const QDate& first, int day) {
    return QDate(first.year(), first.month(), std::min(day, first.daysInMonth()));
}

// A fraction is cut off, so 25.9 gives 25 and 0.5 gives nothing. The range is checked before the
// cast because converting a double that does not fit an int is undefined. Nothing here makes
// nodeStatement fall back to the calendar month.
std::optional<int> reportingDayOf(const std::optional<double>& parameter) {
    if (!parameter || !std::isfinite(*parameter))
        return std::nullopt;
    const double day = std::trunc(*parameter);
    if (day < 1 || day > 31)
        return std::nullopt;
    return static_cast<int>(day);
}

// The value of `stored` for the statement, or the flag that says why there is none.
std::optional<double> take(const Stored* stored, Item item, int channel, QList<Flag>& flags) {
    // The order of the tests decides which fault is named when several apply: an unanswered value
    // is NotAnswered even though it also has no number, and a non-finite one is NotFinite even if
    // its period was not over. At most one flag is added per call.
    Fault fault = Fault::Missing;
    if (stored && !stored->answered)
        fault = Fault::NotAnswered;
    else if (stored && (!stored->value || !std::isfinite(*stored->value)))
        fault = Fault::NotFinite;
    // Where the meter stood before the period's end is not the period's figure.
    else if (stored && stored->periodNotOver)
        fault = Fault::PeriodNotOver;
    else if (stored)
        return stored->value;
    flags.append({item, channel, fault, 0, 0});
    return std::nullopt;
}

// The pointer leads into the map and holds only while the map is left unchanged. Null stands for
// no record, which take reports as Missing.
const Stored* find(const QMap<QString, Stored>& map, const QString& key) {
    const auto it = map.constFind(key);
    return it == map.constEnd() ? nullptr : &it.value();
}

double roundTo(double value, int decimals) {
    const double scale = std::pow(10.0, decimals);
    // Beyond 2^52 a double has no fraction left to round, and the product could overflow.
    if (std::fabs(value) * scale >= 4503599627370496.0)
        return value;
    return std::round(value * scale) / scale;
}

// The sum of the values known, rounded to the most decimals among them: the decimals the sum
// has, and no more of a double's binary fractions; nothing when no value is known.
std::optional<double> knownSum(const QList<std::optional<double>>& values) {
    // Stays empty until a value is known, which keeps "nothing known" apart from a sum of 0.
    std::optional<double> total;
    int decimals = 0;
    for (const std::optional<double>& value : values) {
        if (!value)
            continue;
        total = total.value_or(0) + *value;
        decimals = std::max(decimals, decimalsOf(*value));
    }
    // Without this 0.1 + 0.2 would show as 0.30000000000000004; with one decimal at most among the
    // values it becomes 0.3.
    if (total)
        total = roundTo(*total, decimals);
    return total;
}

NodeStatement nodeStatement(const Key& key, const NodeRows& rows, const QDate& month,
                            std::optional<int> reportingDay) {
    NodeStatement node;
    node.node = key.first;
    node.serial = key.second;
    node.reportingDay = reportingDay;
    node.storedStart = rows.storedStart;
    node.storedEnd = rows.storedEnd;
    if (reportingDay) {
        // Both ends are shortened by the same rule, so one month's period starts the day after the
        // last one's ended. For May 2024, day 25 covers 26 April to 25 May; day 31 is taken as 30
        // April and then 31 May, which covers 1 to 31 May.
        node.firstDay = dayOfMonth(month.addMonths(-1), *reportingDay).addDays(1);
        node.lastDay = dayOfMonth(month, *reportingDay);
    } else {
        node.firstDay = month;
        node.lastDay = month.addMonths(1).addDays(-1);
    }
    node.periodHours = hoursOfDays(node.firstDay, node.lastDay);
    // The starting integrator is the one at the end of the day before the period, the same record
    // that closes the previous period. With day 25 and May 2024 that is "2024-04-25T23:59:59".
    const QString startTime = dayEndTime(node.firstDay.addDays(-1));
    const QString endTime = dayEndTime(node.lastDay);

    for (int channel = 1; channel <= channelCount; ++channel) {
        ChannelLine& line = node.channels[static_cast<std::size_t>(channel - 1)];
        line.channel = channel;
        const QString volume = slot(QStringLiteral("V"), channel);
        line.startVolume =
            take(find(rows.dayEnd, startTime + volume), Item::StartVolume, channel, node.flags);
        line.endVolume =
            take(find(rows.dayEnd, endTime + volume), Item::EndVolume, channel, node.flags);
        // V and B come from the month's record whatever the reporting day is; only the integrators
        // are picked by the period's days.
        line.monthVolume = take(find(rows.month, volume), Item::MonthVolume, channel, node.flags);
        line.operatingHours = take(find(rows.month, slot(QStringLiteral("B"), channel)),
                                   Item::OperatingHours, channel, node.flags);
        if (line.startVolume && line.endVolume && *line.endVolume < *line.startVolume) {
            // An integrator that was reset or wrapped during the period counts from elsewhere:
            // what it went back by is no consumption, and would take it off every total.
            node.flags.append(
                {Item::Difference, channel, Fault::WentBack, *line.startVolume, *line.endVolume});
        } else if (line.startVolume && line.endVolume) {
            // The finer of the two values sets the rounding: 1300.25 - 1234.5 has two decimals and
            // gives 65.75. Where either integrator is absent there is no difference, and take has
            // already flagged why.
            const int decimals =
                std::max(decimalsOf(*line.startVolume), decimalsOf(*line.endVolume));
            line.difference = roundTo(*line.endVolume - *line.startVolume, decimals);
        }
        // A difference exists only when both integrators do, so the two dereferences below hold a
        // value. The month's volume is kept despite the flag and still counts in the totals.
        if (line.monthVolume && line.difference &&
            volumesDisagree(*line.monthVolume, *line.startVolume, *line.endVolume)) {
            line.volumeDisagrees = true;
            node.flags.append({Item::MonthVolume, channel, Fault::VolumeDisagrees,
                               *line.monthVolume, *line.difference});
        }
        // In a period of 720 hours 720.004 is accepted and 720.01 is flagged and dropped. The flag
        // has to be filled before the reset, as it copies the value.
        if (line.operatingHours && *line.operatingHours > node.periodHours + hoursSlack) {
            node.flags.append({Item::OperatingHours, channel, Fault::AboveHours,
                               *line.operatingHours, node.periodHours});
            line.operatingHours.reset();
        }
    }
    node.mainsHours =
        take(find(rows.month, slot(QStringLiteral("Tc"), 0)), Item::MainsHours, 0, node.flags);
    if (node.mainsHours && *node.mainsHours > node.periodHours + hoursSlack) {
        node.flags.append(
            {Item::MainsHours, 0, Fault::AboveHours, *node.mainsHours, node.periodHours});
        node.mainsHours.reset();
    }
    // Comes after the check above, so hours that were dropped yield no figure here. Tc may still
    // exceed the period within the slack, hence the floor: 720.004 of 720 gives 0, not a negative
    // time.
    if (node.mainsHours)
        node.hoursWithoutMains = roundTo(std::max(0.0, node.periodHours - *node.mainsHours),
                                         decimalsOf(*node.mainsHours));
    return node;
}

} // namespace

std::optional<double> NodeStatement::monthVolumeTotal() const {
    QList<std::optional<double>> values;
    for (const ChannelLine& line : channels)
        values.append(line.monthVolume);
    return knownSum(values);
}

// A channel whose integrator went back has no difference and so drops out of this sum, while its
// month volume still counts in monthVolumeTotal.
std::optional<double> NodeStatement::differenceTotal() const {
    QList<std::optional<double>> values;
    for (const ChannelLine& line : channels)
        values.append(line.difference);
    return knownSum(values);
}

QList<Flag> NodeStatement::flagsOf(int channel) const {
    QList<Flag> list;
    for (const Flag& flag : flags)
        if (flag.channel == channel)
            list.append(flag);
    return list;
}

std::optional<QDate> parseMonth(const QString& text) {
    static const QRegularExpression pattern(QStringLiteral("^(\\d{4})-(\\d{2})$"));
    const auto match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    // The pattern checks only the digits; "2024-13" passes it and is turned away by the date's
    // validity.
    const QDate first(match.captured(1).toInt(), match.captured(2).toInt(), 1);
    if (!first.isValid())
        return std::nullopt;
    return first;
}

// Both days count, and each as 24 hours whatever clock changes fall on it: 1 to 31 May is 30 days
// apart, plus 1, which makes 744 hours.
double hoursOfDays(const QDate& firstDay, const QDate& lastDay) {
    return 24.0 * static_cast<double>(firstDay.daysTo(lastDay) + 1);
}

int decimalsOf(double value) {
    if (!std::isfinite(value))
        return 0;
    // The shortest text drops trailing zeros, so 12.50 counts as one decimal. That is why callers
    // take the largest count among related values rather than trust one.
    const QString text = QString::number(value, 'f', QLocale::FloatingPointShortest);
    const qsizetype point = text.indexOf(u'.');
    if (point < 0)
        return 0;
    return static_cast<int>(std::min<qsizetype>(text.size() - point - 1, 6));
}

bool volumesDisagree(double monthVolume, double startVolume, double endVolume) {
    if (!std::isfinite(monthVolume) || !std::isfinite(startVolume) || !std::isfinite(endVolume))
        return true;
    const int decimals =
        std::max({decimalsOf(monthVolume), decimalsOf(startVolume), decimalsOf(endVolume)});
    // Three values each rounded by up to half a unit can be off by one and a half together. With
    // two decimals the tolerance is 0.015: a gap of 0.01 agrees, one of 0.02 does not. The
    // comparison below widens it by a billionth of the end integrator, for the binary error of
    // subtracting large numbers.
    const double tolerance = 1.5 * std::pow(10.0, -decimals);
    const double gap = std::fabs(monthVolume - (endVolume - startVolume));
    // Integrators near the largest double make the gap infinite: a disagreement too.
    return !(gap <= tolerance + 1e-9 * std::fabs(endVolume));
}

std::optional<MonthStatement> statementOfRows(
    const QDate& month, const QStringList& nodes, const QList<store::ReadingRow>& values,
    const std::function<std::optional<double>(const QString& serial, QString* error)>& reportingDay,
    QString* error, QString* russianError) {
    // Writes `error` without a check, so callers must pass one; only `russianError` may be null.
    const auto fail = [&](const QString& english, const QString& russian) {
        *error = english;
        if (russianError)
            *russianError = russian;
        return std::nullopt;
    };
    const auto wanted = [&](const QString& node) {
        return nodes.isEmpty() || nodes.contains(node);
    };
    // The periods are compared with these bounds as text, from the first inclusive to the next
    // exclusive, which follows time only while rows and store::dayStart share one format.
    const QString first = store::dayStart(month);
    const QString next = store::dayStart(month.addMonths(1));
    const QString before = store::dayStart(month.addMonths(-1));
    // A meter's integrators and month records go together whatever node each read named.
    QMap<QString, NodeRows> bySerial;
    for (const store::ReadingRow& row : values) {
        const QString key = slot(row.quantity, row.channel);
        if (row.kind == QStringLiteral("month") && row.periodStart >= first &&
            row.periodStart < next) {
            NodeRows& node = bySerial[row.serial];
            // A later row overwrites an earlier one, so the order of `values` decides which read
            // stands. statementOfReports relies on this when it moves unanswered rows to the
            // front.
            node.month[key] = storedOf(row);
            node.nameFrom(row);
            if (node.storedStart.isEmpty()) {
                node.storedStart = row.periodStart;
                node.storedEnd = row.periodEnd;
            }
        } else if (row.kind == QStringLiteral("day-end") && row.periodStart >= before &&
                   row.periodStart < next) {
            // The integrators from the previous month's first day on cover every reporting day.
            NodeRows& node = bySerial[row.serial];
            node.dayEnd[row.periodStart + key] = storedOf(row);
            node.nameFrom(row);
        }
    }
    // Nodes are filtered only now, since a meter's name is settled once all its rows were seen. A
    // meter read through A and later through B is found under B alone. The key also orders the
    // statement by node, then serial.
    QMap<Key, NodeRows> rows;
    for (auto it = bySerial.cbegin(); it != bySerial.cend(); ++it)
        if (wanted(it.value().node))
            rows.insert({it.value().node, it.key()}, it.value());

    MonthStatement result;
    result.month = month;
    for (auto it = rows.constBegin(); it != rows.constEnd(); ++it) {
        QString problem;
        // An empty parameter without a message just means the day is unknown; a message for any
        // one meter abandons the whole statement.
        const std::optional<double> parameter = reportingDay(it.key().second, &problem);
        if (!problem.isEmpty())
            return fail(QStringLiteral("cannot read the reporting day: ") + problem,
                        QStringLiteral("не прочитан отчётный день: ") + problem);
        NodeStatement node = nodeStatement(it.key(), it.value(), month, reportingDayOf(parameter));
        // Day-end records of other days alone do not put a node into this month.
        const bool nothing = std::all_of(node.flags.begin(), node.flags.end(),
                                         [](const Flag& f) { return f.fault == Fault::Missing; }) &&
                             node.flags.size() == 4 * channelCount + 1;
        // Each channel takes four values and the meter one Tc, so 4 * 4 + 1 = 17 Missing flags
        // mean nothing was found. A change in what nodeStatement takes must change that count too,
        // or empty meters would stay in.
        if (nothing)
            continue;
        result.nodes.append(node);
    }
    const QString monthText = month.toString(u"yyyy-MM");
    // Checked against the finished nodes, so a name whose meters were all passed over above is an
    // error as well.
    for (const QString& name : nodes)
        if (std::none_of(result.nodes.begin(), result.nodes.end(),
                         [&](const NodeStatement& node) { return node.node == name; }))
            return fail(QStringLiteral("node \"%1\" has no records of %2 in the store")
                            .arg(name, monthText),
                        QStringLiteral("у узла «%1» нет записей за %2").arg(name, monthText));
    // Reached only when no names were asked for, as the loop above fails otherwise. buildStatement
    // recognises this message by its opening words, so the two must change together.
    if (result.nodes.isEmpty())
        return fail(QStringLiteral("no records of %1").arg(monthText),
                    QStringLiteral("нет записей за %1").arg(monthText));
    QList<std::optional<double>> monthTotals;
    QList<std::optional<double>> differenceTotals;
    for (const NodeStatement& node : result.nodes) {
        monthTotals.append(node.monthVolumeTotal());
        differenceTotals.append(node.differenceTotal());
    }
    result.totalMonthVolume = knownSum(monthTotals);
    result.totalDifference = knownSum(differenceTotals);
    return result;
}

std::optional<MonthStatement> buildStatement(const QSqlDatabase& db, const QDate& month,
                                             const QStringList& nodes, QString* error,
                                             QString* russianError) {
    const auto fail = [&](const QString& english, const QString& russian) {
        *error = english;
        if (russianError)
            *russianError = russian;
        return std::nullopt;
    };
    QList<store::ReadingRow> values;
    const auto collect = [&](const store::ReadingRow& row) {
        values.append(row);
        return true;
    };
    // This range and the day-end one below repeat the bounds of statementOfRows, which passes over
    // rows outside its own; widening one side alone has no effect.
    store::ReadingFilter monthFilter;
    monthFilter.kind = QStringLiteral("month");
    monthFilter.from = store::dayStart(month);
    monthFilter.until = store::dayStart(month.addMonths(1));
    QString problem;
    if (!store::readReadings(db, monthFilter, collect, &problem))
        return fail(QStringLiteral("cannot read the month's records: ") + problem,
                    QStringLiteral("не прочитаны месячные записи: ") + problem);
    store::ReadingFilter dayEndFilter;
    dayEndFilter.kind = QStringLiteral("day-end");
    // A reporting day of 1 reaches back furthest: the May statement then starts from the
    // integrator at the end of 1 April.
    dayEndFilter.from = store::dayStart(month.addMonths(-1));
    dayEndFilter.until = store::dayStart(month.addMonths(1));
    if (!store::readReadings(db, dayEndFilter, collect, &problem))
        return fail(QStringLiteral("cannot read the day-end integrators: ") + problem,
                    QStringLiteral("не прочитаны интеграторы на конец суток: ") + problem);
    auto built = statementOfRows(
        month, nodes, values,
        [&](const QString& serial, QString* readError) {
            return store::latestParameter(db, serial, reportingDayParameter, readError);
        },
        error, russianError);
    // Only the message for an empty month gets the prefix, giving "the store has no records of
    // 2024-05"; those about a named node or a failed read already stand as whole sentences.
    if (!built && error->startsWith(QStringLiteral("no records"))) {
        *error = QStringLiteral("the store has ") + *error;
        if (russianError)
            *russianError = QStringLiteral("в хранилище ") + *russianError;
    }
    return built;
}

} // namespace statement
