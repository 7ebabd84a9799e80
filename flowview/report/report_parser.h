#pragma once

#include "flowview/report/line_reader.h"
#include "flowview/report/report_block.h"

#include <QSet>
#include <functional>
#include <optional>
#include <vector>

class QIODevice;

namespace flowview {

using BlockSink = std::function<void(ReportBlock&&)>;
using MessageSink = std::function<void(const ParseMessage&)>;

// Reads the four report layouts line by line, whatever number of blocks one file holds.
// Every finished block goes to the block sink at once, so the caller decides what to keep.
// A line that does not fit the layout ends its block with a message naming the line: a block
// with at least one row is still handed on, marked incomplete; the parser then looks for the
// next report title, so the rest of the file still opens.
class ReportParser {
public:
    ReportParser(QString filePath, BlockSink onBlock, MessageSink onMessage);

    void addLine(const LineReader::Line& line);
    void finish();

    int blockCount() const { return blocks_; }
    int messageCount() const { return messages_; }

    static constexpr qsizetype maxLineLength = 4096;
    static constexpr int maxMessagesPerFile = 50;

private:
    enum class Step {
        Serial,
        Blank,
        Rule78,
        Header,
        Units,
        Rows,
        DayRow,
        MainsAbsence,
        IntegratorTitle,
        ClosingTitle,
        IncreaseTitle,
        Integrators,
        Rule157,
        ParamHeader,
        ChannelRows,
        GeneralTitle,
        GeneralRows,
        AdditionalTitle,
    };
    struct PlanItem {
        Step step;
        int count;
    };

    void startBlock(ReportKind kind, QDate period, qint64 lineNumber);
    // Empty when the line fits the current step; otherwise what the step expected.
    QString takeLine(QStringView text);
    QString takeRow(QStringView text);
    QString takeIntegrator(QStringView text);
    QString takeParameterRow(QStringView text, bool fourValues);
    void advance();
    void endBlock(bool complete);
    void abandonBlock(qint64 lineNumber, const MessageText& why);
    void reportJunk(const LineReader::Line& line, QStringView text);
    void message(qint64 line, const MessageText& text);
    MessageText expectedText() const;
    // One copy of the texts that repeat from block to block (row labels, heads, titles), so
    // that a file of thousands of blocks holds each of them once.
    QString shared(QStringView text);
    QStringList sharedList(const QStringList& list);

    QString filePath_;
    BlockSink onBlock_;
    MessageSink onMessage_;

    std::optional<ReportBlock> block_;
    QSet<QString> texts_;
    QList<QStringList> lists_;
    std::vector<PlanItem> plan_;
    size_t planIndex_ = 0;
    int stepDone_ = 0;
    qint64 lastLine_ = 0;
    bool junkReported_ = false;
    bool sawText_ = false;
    int blocks_ = 0;
    int messages_ = 0;
};

// The largest report file read: years of nightly reports of one meter are a few megabytes;
// anything near this size is no report of flowarc and would only hold the viewer up.
constexpr qint64 largestReportFile = 256LL * 1024 * 1024;

// Streams one device through a parser; the path names the file in messages. With a byte
// limit, what lies past it is not read and gives a message.
void parseReport(QIODevice& device, const QString& filePath, const BlockSink& onBlock,
                 const MessageSink& onMessage, qint64 byteLimit = -1);
// Opens and streams one regular file, never blocking on it; a file that cannot be opened, is
// no regular file or is larger than largestReportFile gives one message and is not read.
void parseReportFile(const QString& filePath, const BlockSink& onBlock,
                     const MessageSink& onMessage);

} // namespace flowview
