#pragma once

#include "meter/archives/report_texts.h"

#include <QString>
#include <QStringList>
#include <array>

struct FlowState;

namespace platform {
class ReportFile;
}

// The pieces that the hourly, daily and monthly reports share: rules, title date, serial
// number, table rows and integrator lines, all read from the program-wide tables.
namespace archives {

// The nine values of one slot, by table: index 0 is table 1 (channel 1), index 8 table 9 (B4).
using SlotValues = std::array<double, 9>;
SlotValues slotValues(const FlowState& state, int slot);

// How the four channel cells of a row are read.
enum class ChannelCells {
    Rate,   // the table value as it is, m3/h
    Volume, // the integer count divided by the channel's decimal divisor, m3
};

QString ruleLine(int length);
using report_texts::tableRuleLength;
// "2024.05" or, with a day, "2024.05.17".
QString titleDate(int year, int month);
QString titleDate(int year, int month, int day);
// The meter's serial number (bank 0 entry 0), left-aligned in six characters.
QString serialNumberText(const FlowState& state);

// Hours of a count in 1/10000 h, in four characters with two decimals.
QString hoursText(double count);
// The nine cells of a slot, channels, B1 to B4, then Tc, each followed by " | ".
QString recordCells(const FlowState& state, int slot, ChannelCells channels);
// "| 05: | " and the nine cells.
QString tableRow(const FlowState& state, int rowNumber, int slot, ChannelCells channels);

// A row of a record that was not read: its number and bars, the cells blank in the widths
// of a zero row, so that a reader of the layout finds the row and no value in it.
QString blankTableRow(const FlowState& state, int rowNumber);

// The nine integrator lines (V1..V4, В1..В4, ТC), each ended by two blanks.
QStringList integratorLines(const FlowState& state, const SlotValues& values);

// Writes the lines as one block, whole or not at all, so a finished part of a report survives
// what follows and a failed part leaves nothing behind.
void writeBlock(platform::ReportFile& file, const QStringList& lines);

} // namespace archives
