/*
 * Runs one byte string through the report parser and the CSV writer, then through the trace check,
 * reader and CSV, with input and output both in memory.
 */
#include "flowview/report/fuzz_entry.h"

#include "flowview/report/csv_export.h"
#include "flowview/report/report_parser.h"
#include "flowview/report/trace_file.h"

#include <QBuffer>

namespace flowview {

int parseReportBytes(const std::uint8_t* data, std::size_t size) {
    // The bytes are wrapped, not copied, so `data` must stay valid and unchanged until the return.
    QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QBuffer input(&bytes);
    input.open(QIODevice::ReadOnly);
    QBuffer output;
    output.open(QIODevice::WriteOnly);
    CsvWriter csv(output);
    csv.writeHeader();
    int blocks = 0;
    parseReport(
        input, QStringLiteral("input_chas.txt"),
        [&](ReportBlock&& block) {
            ++blocks;
            csv.writeBlock(block);
        },
        [](const ParseMessage& message) { (void)message.toString(); });
    // The same bytes as a frame trace.
    input.seek(0);
    (void)looksLikeTrace(input);
    // The trace check may have moved the read position, and readTrace() has to start from the
    // first byte.
    input.seek(0);
    const QList<TraceRow> rows = readTrace(input);
    writeTraceCsv(output, QStringLiteral("input.jsonl"), rows);
    return blocks;
}

} // namespace flowview
