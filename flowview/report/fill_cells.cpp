#include "flowview/report/fill_cells.h"

#include "meter/link/frames.h"
#include "meter/link/param_values.h"
#include "meter/link/transact.h"
#include "meter/records/value_decoding.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace flowview {

namespace {

constexpr qsizetype channelCells = 4;
constexpr qsizetype rowCells = 9;
constexpr qsizetype tcCell = 8;
// Past this many decimals a double holds no digit of a counter's fill any more.
constexpr int mostDecimals = 15;

// The count an unanswered counter request leaves: the reply's value field of fill bytes.
double fillCount() {
    std::array<std::uint8_t, meterlink::frameLength> reply{};
    reply.fill(meterlink::replyFillByte);
    return static_cast<double>(meterlink::replySigned(reply));
}

double fillValue(bool volume, int decimals) {
    if (!volume)
        return records::hoursOfCount(fillCount());
    meterlink::DecimalDivisorTable divisors{};
    meterlink::fillDecimalDivisors(divisors);
    return records::volumeOfCount(fillCount(), decimals, divisors);
}

// Within `slack` last digits of the fill either way: a printed value is off by half of one.
bool printsFill(double value, int decimals, bool volume, double slack) {
    if (!std::isfinite(value) || decimals < 0 || decimals > mostDecimals)
        return false;
    const double lastDigit = std::pow(10.0, -decimals);
    return std::fabs(value - fillValue(volume, decimals)) <= slack * lastDigit * (1 + 1e-9);
}

bool isVolumeLine(qsizetype index) {
    return index < channelCells;
}

bool counterUnanswered(const ReportRow& row, qsizetype cell) {
    return cell < row.cells.size() && row.cells[cell].unanswered;
}

// A flow's fill reads as a zero. The requests of a row go G1 to G4, B1 to B4, Tc, row after
// row; a meter that stops answering or a call that drops fails every request from there on.
// So a zero flow is taken for a fill where the counters asked just before it and just after
// it are both fills: the previous row's Tc and this row's B1, or, in a block's first row,
// all of the row's counters.
void markFlowsBetweenFills(ReportBlock& block) {
    for (qsizetype r = 0; r < block.rows.size(); ++r) {
        ReportRow& row = block.rows[r];
        bool bracketed = counterUnanswered(row, channelCells);
        if (r > 0)
            bracketed = bracketed && counterUnanswered(block.rows[r - 1], tcCell);
        else
            for (qsizetype i = channelCells; i < rowCells; ++i)
                bracketed = bracketed && counterUnanswered(row, i);
        if (!bracketed)
            continue;
        for (qsizetype i = 0; i < channelCells && i < row.cells.size(); ++i)
            row.cells[i].unanswered = row.cells[i].isFinite() && row.cells[i].value == 0;
    }
}

void markRows(ReportBlock& block) {
    const bool monthly = block.kind == ReportKind::Monthly;
    for (ReportRow& row : block.rows)
        for (qsizetype i = 0; i < row.cells.size() && i < rowCells; ++i) {
            // The flows of hourly and daily rows are the meter's floats, no counters.
            if (isVolumeLine(i) && !monthly)
                continue;
            Cell& cell = row.cells[i];
            cell.unanswered = isFillPrint(cell, isVolumeLine(i));
        }
    if (!monthly)
        markFlowsBetweenFills(block);
}

// The increase is the closing integrators less those at the end of the month before, which
// the block does not print: where that difference is the fill, the month before was not
// answered.
void markIncrease(ReportSection& increase, const ReportSection& closing) {
    for (qsizetype i = 0; i < increase.lines.size() && i < closing.lines.size(); ++i) {
        Cell& grown = increase.lines[i].cell;
        const Cell& end = closing.lines[i].cell;
        if (!grown.isFinite())
            continue;
        const int decimals = std::max<int>(grown.decimals, end.decimals);
        // Volumes print exactly; hours are rounded twice, each time by half a last digit.
        const bool volume = isVolumeLine(i);
        grown.unanswered =
            end.unanswered || (end.isFinite() && printsFill(end.value - grown.value, decimals,
                                                            volume, volume ? 0.5 : 1.0));
    }
}

void markSections(ReportBlock& block) {
    const ReportSection* totals = nullptr;
    for (ReportSection& section : block.sections) {
        switch (section.kind) {
        case SectionKind::Totals:
            for (qsizetype i = 0; i < section.lines.size(); ++i) {
                Cell& cell = section.lines[i].cell;
                cell.unanswered = isFillPrint(cell, isVolumeLine(i));
            }
            totals = &section;
            break;
        case SectionKind::Increase:
            if (totals)
                markIncrease(section, *totals);
            break;
        case SectionKind::MainsAbsence: {
            // 24 h less the day's Tc, from the day's record under the table.
            const auto day = std::find_if(block.rows.cbegin(), block.rows.cend(),
                                          [](const ReportRow& row) { return row.hour < 0; });
            const bool dayTcUnanswered = day != block.rows.cend() && day->cells.size() > tcCell &&
                                         day->cells[tcCell].unanswered;
            for (SummaryLine& line : section.lines)
                line.cell.unanswered = dayTcUnanswered && line.cell.isNumber();
            break;
        }
        }
    }
}

} // namespace

bool isFillPrint(const Cell& cell, bool volume) {
    return cell.isNumber() && printsFill(cell.value, cell.decimals, volume, 0.5);
}

void markUnansweredCells(ReportBlock& block) {
    if (block.kind == ReportKind::Parameters)
        return;
    markRows(block);
    markSections(block);
}

} // namespace flowview
