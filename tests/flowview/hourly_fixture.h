#pragma once

#include "flowview_fixture.h"

#include <QDate>
#include <QMap>

// An hourly report of meter 812 made from a golden one: re-dated to another day, with chosen
// cells of chosen hours replaced. Every hour has a full hour of mains (Tc 1.00) unless the
// hour's Tc is given.
struct HourlyDay {
    HourlyDay(QDate day, QMap<int, QByteArray> tc = {}, QMap<int, QByteArray> g4 = {})
        : day(day), tc(std::move(tc)), g4(std::move(g4)) {}

    QDate day;
    QMap<int, QByteArray> tc; // by hour
    QMap<int, QByteArray> g4; // by hour; "*" for every hour
};

inline QByteArray hourlyReport(const HourlyDay& wanted) {
    constexpr int g4Cell = 5;  // the parts between bars: "", " 00: ", G1..G4, B1..B4, Tc
    constexpr int tcCell = 10; // Tc, after B1..B4
    const QByteArray golden = readGolden(archiveGolden("hourly_2024_05_28.txt"));
    QList<QByteArray> lines = golden.split('\n');
    for (QByteArray& line : lines) {
        if (line.contains("2024.05.28"))
            line.replace("2024.05.28", wanted.day.toString("yyyy.MM.dd").toLatin1());
        QList<QByteArray> parts = line.split('|');
        bool isHour = false;
        const int hour = parts.size() == 12 ? parts[1].trimmed().chopped(1).toInt(&isHour) : -1;
        if (!isHour || !parts[1].trimmed().endsWith(':'))
            continue;
        parts[tcCell] = ' ' + wanted.tc.value(hour, "1.00") + ' ';
        const QByteArray g4 = wanted.g4.value(hour, wanted.g4.value(-1));
        if (!g4.isEmpty())
            parts[g4Cell] = ' ' + g4 + ' ';
        line = parts.join('|');
    }
    return lines.join('\n');
}

// The blocks of an hourly report made as above; a broken fixture fails the test.
inline flowview::ReportBlock hourlyBlock(const HourlyDay& wanted) {
    const ParsedReport parsed = parseBytes(hourlyReport(wanted), "812D2024_05_28_10_00_chas.txt");
    EXPECT_TRUE(parsed.messages.isEmpty()) << messagesText(parsed);
    EXPECT_EQ(parsed.blocks.size(), 1);
    return parsed.blocks.value(0);
}
