#include "vq530read/exports.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <cmath>

namespace vq530read {
namespace {

const QStringList valueHeader = {
    QStringLiteral("node"),     QStringLiteral("name"), QStringLiteral("serial"),
    QStringLiteral("record"),   QStringLiteral("time"), QStringLiteral("channel"),
    QStringLiteral("quantity"), QStringLiteral("unit"), QStringLiteral("value")};

QJsonValue jsonNumber(double value, bool answered = true) {
    if (!answered || !std::isfinite(value))
        return QJsonValue(QJsonValue::Null);
    return value;
}

QJsonValue jsonText(const QString& text) {
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

QJsonObject valueJson(const MeterValue& value) {
    return {{QStringLiteral("record"), value.record},
            {QStringLiteral("time"), jsonText(value.time)},
            {QStringLiteral("channel"), value.channel},
            {QStringLiteral("quantity"), value.quantity},
            {QStringLiteral("unit"), value.unit},
            {QStringLiteral("value"), jsonNumber(value.value, value.answered)}};
}

QString nodeCell(const NodeReading& reading) {
    return reading.target.node == 0 ? QString() : QString::number(reading.target.node);
}

QString serialCell(const NodeReading& reading) {
    return reading.serial ? exportNumber(*reading.serial) : QString();
}

QList<QStringList> valueRows(const NodeReading& reading, const QList<MeterValue>& values) {
    QList<QStringList> rows;
    for (const MeterValue& value : values)
        rows << QStringList{nodeCell(reading),
                            reading.target.name,
                            serialCell(reading),
                            value.record,
                            value.time,
                            value.channel == 0 ? QString() : QString::number(value.channel),
                            value.quantity,
                            value.unit,
                            exportNumber(value.value, value.answered)};
    return rows;
}

QByteArray csvLine(const QStringList& fields) {
    QStringList quoted;
    for (const QString& field : fields)
        quoted << csvField(field);
    return quoted.join(u',').toUtf8() + "\r\n";
}

} // namespace

QString exportNumber(double value, bool answered) {
    if (!answered || !std::isfinite(value))
        return {};
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

QString csvField(const QString& text) {
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\r') &&
        !text.contains(u'\n'))
        return text;
    QString doubled = text;
    doubled.replace(QStringLiteral("\""), QStringLiteral("\"\""));
    return u'"' + doubled + u'"';
}

QJsonObject nodeJson(const NodeReading& reading) {
    QJsonArray parameters;
    for (const ParameterValue& parameter : reading.parameters)
        parameters.append(QJsonObject{
            {QStringLiteral("index"), parameter.index},
            {QStringLiteral("name"), parameter.name.trimmed()},
            {QStringLiteral("channel"), parameter.channel},
            {QStringLiteral("value"), jsonNumber(parameter.value, parameter.answered)}});
    QJsonArray current;
    for (const MeterValue& value : reading.current)
        current.append(valueJson(value));
    QJsonArray archive;
    const auto addReport = [&archive](const QString& report, const QList<MeterValue>& values) {
        for (const MeterValue& value : values) {
            QJsonObject object = valueJson(value);
            object.insert(QStringLiteral("report"), report);
            archive.append(object);
        }
    };
    addReport(QStringLiteral("hourly"), reading.hourly);
    addReport(QStringLiteral("daily"), reading.daily);
    addReport(QStringLiteral("monthly"), reading.monthly);

    QJsonObject object{
        {QStringLiteral("node"),
         reading.target.node == 0 ? QJsonValue(QJsonValue::Null) : QJsonValue(reading.target.node)},
        {QStringLiteral("name"), reading.target.name},
        {QStringLiteral("phone"), reading.target.phone},
        {QStringLiteral("ok"), reading.ok()},
        {QStringLiteral("failures"), QJsonArray::fromStringList(reading.failures)},
        {QStringLiteral("pcTime"), reading.pcTime},
        {QStringLiteral("serial"),
         reading.serial ? jsonNumber(*reading.serial) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("reportStamp"), jsonText(reading.reportStamp)},
        {QStringLiteral("parameters"), parameters},
        {QStringLiteral("current"), current},
        {QStringLiteral("archives"), archive},
    };
    if (reading.clockRead)
        object.insert(QStringLiteral("clock"), reading.meterClock ? QJsonValue(*reading.meterClock)
                                                                  : QJsonValue(QJsonValue::Null));
    return object;
}

QByteArray nodeJsonLine(const NodeReading& reading) {
    return QJsonDocument(nodeJson(reading)).toJson(QJsonDocument::Compact) + '\n';
}

QList<CsvTable> csvTables(const NodeReading& reading) {
    QList<CsvTable> tables;
    CsvTable parameters{QStringLiteral("parameters.csv"),
                        {QStringLiteral("node"), QStringLiteral("name"), QStringLiteral("serial"),
                         QStringLiteral("index"), QStringLiteral("parameter"),
                         QStringLiteral("channel"), QStringLiteral("value")},
                        {}};
    for (const ParameterValue& p : reading.parameters)
        parameters.rows << QStringList{nodeCell(reading),
                                       reading.target.name,
                                       serialCell(reading),
                                       QString::number(p.index),
                                       p.name.trimmed(),
                                       p.channel == 0 ? QString() : QString::number(p.channel),
                                       exportNumber(p.value, p.answered)};
    CsvTable clock{QStringLiteral("clock.csv"),
                   {QStringLiteral("node"), QStringLiteral("name"), QStringLiteral("serial"),
                    QStringLiteral("pc_time"), QStringLiteral("meter_time")},
                   {}};
    if (reading.clockRead)
        clock.rows << QStringList{nodeCell(reading), reading.target.name, serialCell(reading),
                                  reading.pcTime, reading.meterClock.value_or(QString())};
    tables << parameters << clock
           << CsvTable{QStringLiteral("current.csv"), valueHeader,
                       valueRows(reading, reading.current)}
           << CsvTable{QStringLiteral("hourly.csv"), valueHeader,
                       valueRows(reading, reading.hourly)}
           << CsvTable{QStringLiteral("daily.csv"), valueHeader, valueRows(reading, reading.daily)}
           << CsvTable{QStringLiteral("monthly.csv"), valueHeader,
                       valueRows(reading, reading.monthly)};
    return tables;
}

QString appendCsv(const QString& folder, const NodeReading& reading) {
    if (!QDir().mkpath(folder))
        return QStringLiteral("cannot create the CSV folder ") + folder;
    for (const CsvTable& table : csvTables(reading)) {
        if (table.rows.isEmpty())
            continue;
        QFile file(QDir(folder).filePath(table.fileName));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
            return QStringLiteral("cannot write %1: %2").arg(file.fileName(), file.errorString());
        QByteArray bytes;
        if (file.size() == 0)
            bytes += csvLine(table.header);
        for (const QStringList& row : table.rows)
            bytes += csvLine(row);
        if (file.write(bytes) != bytes.size() || !file.flush())
            return QStringLiteral("cannot write %1: %2").arg(file.fileName(), file.errorString());
    }
    return {};
}

} // namespace vq530read
