#pragma once

#include "flowview/statement/month_statement.h"

#include <QString>
#include <optional>

// The Russian texts of a statement, shared by its PDF, its workbook and its preview.
namespace statement {

// "Ведомость за месяц: май 2024".
QString titleText(const QDate& month);
// "Узел: Котельная" ("Узел: прямое подключение" on a direct line).
QString nodeText(const NodeStatement& node);
QString nodeName(const NodeStatement& node);
// The period with where it comes from: the reporting day, or the month's record as stored.
QString periodText(const NodeStatement& node);
// What is wrong with one value, e.g. "канал 2, потребление за месяц: прибор не ответил"; a
// missing record is named as missing from `source`.
QString flagText(const Flag& flag, Source source);

// A number as the statement prints it: a comma, no groups, the shortest text that reads
// back the same (hours with at least two decimals and at most `hoursDecimals`, the meter's
// 1/10000 h); "—" for none. The workbook's number formats show the same digits.
QString volumeText(const std::optional<double>& value);
QString hoursText(const std::optional<double>& value);
inline constexpr int hoursDecimals = 4;
inline constexpr const char* hoursFormat = "0.00##";

// The column heads of the channel table, with their units.
namespace heads {
inline const QString channel = QStringLiteral("Канал");
inline const QString startVolume = QStringLiteral("Показания на начало, м3");
inline const QString endVolume = QStringLiteral("Показания на конец, м3");
inline const QString difference = QStringLiteral("Разность показаний, м3");
inline const QString monthVolume = QStringLiteral("Потребление за месяц, м3");
inline const QString operatingHours = QStringLiteral("Время наработки, ч");
inline const QString remarks = QStringLiteral("Замечания");
inline const QString remarkCount = QStringLiteral("Число замечаний");
inline const QString node = QStringLiteral("Узел");
inline const QString serial = QStringLiteral("Заводской №");
inline const QString periodHours = QStringLiteral("Часов в периоде, ч");
inline const QString mainsHours = QStringLiteral("Время работы при наличии сети, ч");
inline const QString withoutMains = QStringLiteral("Время отсутствия сети, ч");
inline const QString total = QStringLiteral("Итого");
inline const QString groupTotals = QStringLiteral("Итого по узлам");
} // namespace heads

} // namespace statement
