/*
 * Turns the lines of a report file into ReportBlock values by checking them against a fixed plan
 * of expected lines. parseReportFile() opens the file and parseReport() feeds its lines to
 * ReportParser::addLine(), which first looks for a title; a title builds the plan for its kind of
 * report, and the lines after it must match the plan one by one. A step that fits stores its
 * values and moves the plan on, and the last step hands the block to the block sink. A line that
 * does not fit, a new title or the end of the file closes the block early: the rows read so far
 * are still handed over, marked incomplete, with a message. finish() must follow the last line, or
 * a block still open would be lost.
 */
#include "flowview/report/report_parser.h"

#include "flowview/report/fill_cells.h"
#include "flowview/report/local_file.h"
#include "flowview/report/report_file_name.h"
#include "flowview/report/report_number.h"
#include "meter/archives/report_texts.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <algorithm>
#include <array>

namespace flowview {

namespace {

// Whole mebibytes are named as such and other sizes in bytes: 2097152 gives "2 MiB", 1500000 gives
// "1500000 bytes".
MessageText sizeText(qint64 bytes) {
    constexpr qint64 mebibyte = 1024 * 1024;
    if (bytes % mebibyte == 0)
        return {QStringLiteral("%1 MiB").arg(bytes / mebibyte),
                QStringLiteral("%1 МиБ").arg(bytes / mebibyte)};
    return {QStringLiteral("%1 bytes").arg(bytes), QStringLiteral("%1 байт").arg(bytes)};
}

// What a line that does not fit shows of itself; the same in both languages.
MessageText quoted(const QString& excerpt) {
    // An empty excerpt stays an empty message, which addLine() reads as "the line was taken".
    return {excerpt, excerpt};
}

using namespace report_texts;

// Four channels, B1 to B4 and Tc. Rows and column heads are checked against this count, while the
// integrator steps of the plans write their own 9.
constexpr int cellsPerRow = 9;
constexpr int channelRows = 10;
constexpr int generalRows = 12;
constexpr int additionalRows = 5;
// Counted in characters of the decoded text; Windows-1251 has one byte per character, so it is the
// width in the file as well.
constexpr int parameterNameWidth = 19;

// A line that begins like an archive title but has a bad date still counts as a title, with
// dateValid false, so that addLine() can report the date instead of calling the line junk.
struct Title {
    ReportKind kind;
    QDate period;
    bool dateValid;
};

// "2024.05.05" or "2024.05" after a title; the day part only for an hourly title.
std::optional<QDate> titleDate(QStringView text, bool withDay) {
    static const QRegularExpression dayPattern(QStringLiteral("^(\\d{4})\\.(\\d{2})\\.(\\d{2})$"));
    static const QRegularExpression monthPattern(QStringLiteral("^(\\d{4})\\.(\\d{2})$"));
    const auto match = (withDay ? dayPattern : monthPattern).match(text.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    // The pattern checks digits only, so "2024.02.30" gives an invalid QDate inside a filled
    // optional. The caller has to test isValid() too.
    const QDate date(match.capturedView(1).toInt(), match.capturedView(2).toInt(),
                     withDay ? match.capturedView(3).toInt() : 1);
    return date;
}

// The parameters title must be the whole line, blanks aside. An archive title must start at the
// first character and be followed by something, which is then read as its date.
std::optional<Title> detectTitle(QStringView line) {
    if (line.trimmed() == parametersTitle)
        return Title{ReportKind::Parameters, {}, true};
    const struct {
        QStringView prefix;
        ReportKind kind;
    } archives[] = {{hourlyTitle, ReportKind::Hourly},
                    {dailyTitle, ReportKind::Daily},
                    {monthlyTitle, ReportKind::Monthly}};
    for (const auto& archive : archives) {
        if (!line.startsWith(archive.prefix))
            continue;
        const QStringView rest = line.mid(archive.prefix.size());
        // The daily block's own "Прирост интеграторов за месяц:" has no date after it.
        if (rest.trimmed().isEmpty())
            return std::nullopt;
        const auto date = titleDate(rest, archive.kind == ReportKind::Hourly);
        // Both failures end in dateValid false: text that is no date (no value) and an impossible
        // date (a value that is not valid).
        return Title{archive.kind, date.value_or(QDate()), date && date->isValid()};
    }
    return std::nullopt;
}

bool isBlank(QStringView text) {
    return text.trimmed().isEmpty();
}

// The length must match exactly once the blanks around the line are gone; a rule cut or grown by
// one character is refused.
bool isRule(QStringView text, qsizetype length) {
    const QStringView t = text.trimmed();
    return t.size() == length && std::all_of(t.begin(), t.end(), [](QChar c) { return c == u'_'; });
}

// Shows up to 40 characters in quotes, with control characters replaced by '?'. The quotes matter
// beyond looks: even an empty line gives a text of two characters, so a refused line can't be
// mistaken for the empty string that means success.
QString excerpt(QStringView text) {
    constexpr qsizetype shown = 40;
    QString out = text.left(shown).toString();
    for (QChar& c : out)
        if (c.unicode() < 0x20)
            c = u'?';
    return u'"' + out + (text.size() > shown ? QStringLiteral("…\"") : QStringLiteral("\""));
}

// Takes any run of ',' and ')' off the end, so "Tc)," becomes "Tc".
QString cleanColumnName(QStringView name) {
    QStringView n = name.trimmed();
    while (n.endsWith(u',') || n.endsWith(u')'))
        n.chop(1);
    return n.trimmed().toString();
}

// The nine cells between bars, and nothing but blanks after the last bar. A row whose nine
// cells are all blank is a record not read (a day the meter has not closed yet): its cells
// hold no number. One blank cell among numbers is no row of a report.
std::optional<QList<Cell>> parseCells(const QList<QStringView>& parts, qsizetype first) {
    // Splitting at bars leaves one more part after the last bar. An hour row has an empty part,
    // the label, nine cells and that last part, 12 in all with `first` 2; the day's record comes
    // with its label cut off, 10 parts with `first` 0.
    if (parts.size() != first + cellsPerRow + 1 || !isBlank(parts.last()))
        return std::nullopt;
    QList<Cell> cells;
    cells.reserve(cellsPerRow);
    // Has to come before the loop, since parseCell() takes a blank for no number and the row would
    // be refused.
    if (std::all_of(parts.begin() + first, parts.begin() + first + cellsPerRow, isBlank))
        return QList<Cell>(cellsPerRow, Cell{});
    for (qsizetype i = first; i < first + cellsPerRow; ++i) {
        const auto cell = parseCell(parts[i]);
        if (!cell)
            return std::nullopt;
        cells.append(*cell);
    }
    return cells;
}

// Tests the form of the bytes: lead bytes must be followed by the right number of continuation
// bytes, and at least one such sequence must occur, so plain ASCII gives false. Russian text in
// Windows-1251 soon fails: "От" is CE F2, where CE asks for one continuation byte and F2 is none.
bool isUtf8WithCyrillic(QByteArrayView bytes) {
    bool multibyte = false;
    for (qsizetype i = 0; i < bytes.size();) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        int follow = 0;
        if (b < 0x80)
            follow = 0;
        else if ((b & 0xE0) == 0xC0)
            follow = 1;
        else if ((b & 0xF0) == 0xE0)
            follow = 2;
        else if ((b & 0xF8) == 0xF0)
            follow = 3;
        else
            return false;
        // The last byte of the sequence is at i + follow, so this keeps the loop below inside the
        // view.
        if (follow > 0 && i + follow >= bytes.size())
            return false;
        for (int k = 1; k <= follow; ++k)
            if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80)
                return false;
        multibyte = multibyte || follow > 0;
        i += 1 + follow;
    }
    return multibyte;
}

// Tab and CR may occur in text, and LF is already taken off by the reader. 0x98 is the one byte
// value Windows-1251 leaves unassigned.
bool looksBinary(QByteArrayView bytes) {
    return std::any_of(bytes.begin(), bytes.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return (b < 0x20 && b != '\t' && b != '\r') || b == 0x7F || b == 0x98;
    });
}

MessageText rowName(ReportKind kind) {
    if (kind == ReportKind::Hourly)
        return {QStringLiteral("hour row"), QStringLiteral("строка часа")};
    return {QStringLiteral("day row"), QStringLiteral("строка дня")};
}

// "часовой отчёт", for the window's messages about a block.
QString russianBlockName(ReportKind kind) {
    switch (kind) {
    case ReportKind::Parameters:
        return QStringLiteral("отчёт параметров");
    case ReportKind::Hourly:
        return QStringLiteral("часовой отчёт");
    case ReportKind::Daily:
        return QStringLiteral("суточный отчёт");
    case ReportKind::Monthly:
        return QStringLiteral("месячный отчёт");
    }
    return {};
}

} // namespace

ReportParser::ReportParser(QString filePath, BlockSink onBlock, MessageSink onMessage)
    : filePath_(std::move(filePath)), onBlock_(std::move(onBlock)),
      onMessage_(std::move(onMessage)) {}

// Counts on past the limit, but the message that reaches it is replaced by the notice and later
// ones are dropped. With a limit of 100, 99 problems are told in full. finish() also uses the
// count to see whether anything was said about the file.
void ReportParser::message(qint64 line, const MessageText& text) {
    ++messages_;
    if (messages_ < maxMessagesPerFile)
        onMessage_(ParseMessage(filePath_, line, text));
    else if (messages_ == maxMessagesPerFile)
        onMessage_(ParseMessage(
            filePath_, line,
            {QStringLiteral("too many problems; the rest of the file is read silently"),
             QStringLiteral("слишком много ошибок; остаток файла прочитан без сообщений")}));
}

// Gives equal texts one shared buffer: labels repeat from block to block, and QString copies share
// their data until changed. Once the set is full, a new text is still returned, just not kept.
QString ReportParser::shared(QStringView text) {
    constexpr qsizetype limit = 1000; // a crafted file must not grow it without end
    QString copy = text.toString();
    const auto it = texts_.constFind(copy);
    if (it != texts_.constEnd())
        return *it;
    if (texts_.size() < limit)
        texts_.insert(copy);
    return copy;
}

// The same for column names and units, which tend to repeat from block to block. The search is
// linear, so the limit bounds its time as well as the memory.
QStringList ReportParser::sharedList(const QStringList& list) {
    constexpr qsizetype limit = 16;
    for (const QStringList& known : std::as_const(lists_))
        if (known == list)
            return known;
    if (lists_.size() < limit)
        lists_.append(list);
    return list;
}

// Handles one line in a fixed order: a title first, even in the middle of a block, then text
// outside a block, then the current step of the plan.
void ReportParser::addLine(const LineReader::Line& line) {
    // Kept per thread so that it is not built anew for each line; Stateless means nothing of one
    // line carries over into the next.
    static thread_local QStringDecoder decoder("windows-1251", QStringConverter::Flag::Stateless);
    lastLine_ = line.number;
    const QString text = decoder.decode(line.bytes);
    if (!isBlank(text))
        sawText_ = true;

    // A line cut to the maximum length is no title even if it starts like one, because its end is
    // unknown.
    const auto title = line.tooLong ? std::nullopt : detectTitle(text);
    if (title) {
        // The open block has to be closed before startBlock() replaces it, or its rows would be
        // lost.
        if (block_)
            abandonBlock(line.number, {QStringLiteral("a new report title"),
                                       QStringLiteral("заголовок следующего отчёта")});
        if (!title->dateValid) {
            message(
                line.number,
                {QStringLiteral("report title with an impossible date: %1").arg(excerpt(text)),
                 QStringLiteral("заголовок отчёта с невозможной датой: %1").arg(excerpt(text))});
            // No block is open now, so the lines of this report would count as junk. The flag
            // keeps them silent until the next good title.
            junkReported_ = true;
            return;
        }
        startBlock(title->kind, title->period, line.number);
        return;
    }
    // Blank lines between blocks are allowed and pass without a message.
    if (!block_) {
        if (!isBlank(text))
            reportJunk(line, text);
        return;
    }
    // The order matters: a line that is too long or has no line end is refused before its content
    // is looked at. A cut number may still read as a number, "12.5" left of "12.50", and would be
    // stored as a false value.
    MessageText fault;
    if (line.tooLong)
        fault = {QStringLiteral("a line longer than %1 bytes").arg(maxLineLength),
                 QStringLiteral("строка длиннее %1 байт").arg(maxLineLength)};
    else if (!line.terminated)
        fault = {QStringLiteral("a line cut short (no line end): %1").arg(excerpt(text)),
                 QStringLiteral("оборванная строка (без конца строки): %1").arg(excerpt(text))};
    else
        fault = quoted(takeLine(text));
    // A refused line left the plan where it was, so block_ is still open for abandonBlock(). After
    // a line that was taken, block_ may already be gone, because the last step ends the block.
    if (!fault.english.isEmpty()) {
        abandonBlock(line.number, fault);
        junkReported_ = true; // the rest of a broken block is not worth a message per line
    }
}

// Tells of the first line in a stretch of junk and stays silent until startBlock() clears the
// flag.
void ReportParser::reportJunk(const LineReader::Line& line, QStringView text) {
    if (junkReported_)
        return;
    junkReported_ = true;
    // The length comes first, as a cut line may end inside a UTF-8 sequence. UTF-8 is tested
    // before binary data because its letters can hold the byte 0x98: "И" is D0 98, which
    // looksBinary() would claim.
    if (line.tooLong)
        message(line.number,
                {QStringLiteral("not a report: a line longer than %1 bytes").arg(maxLineLength),
                 QStringLiteral("не отчёт: строка длиннее %1 байт").arg(maxLineLength)});
    else if (isUtf8WithCyrillic(line.bytes))
        message(line.number,
                {QStringLiteral("not a report: the text is UTF-8, reports are Windows-1251"),
                 QStringLiteral("не отчёт: текст в кодировке UTF-8, а отчёты пишутся в "
                                "Windows-1251")});
    else if (looksBinary(line.bytes))
        message(line.number, {QStringLiteral("not a report: binary data"),
                              QStringLiteral("не отчёт: двоичные данные")});
    else
        message(
            line.number,
            {QStringLiteral("not a report line (a report title expected): %1").arg(excerpt(text)),
             QStringLiteral("не строка отчёта (ожидался заголовок отчёта): %1")
                 .arg(excerpt(text))});
}

// Opens a block and lays out the lines that must follow its title. The period has to be valid for
// an archive report, which addLine() has checked.
void ReportParser::startBlock(ReportKind kind, QDate period, qint64 lineNumber) {
    block_.emplace();
    block_->kind = kind;
    block_->filePath = filePath_;
    block_->firstLine = lineNumber;
    block_->period = period;
    // The serial number from the file name is a first value, replaced when the report's own text
    // gives one. Without a name of the usual form the connection time stays invalid.
    if (const auto name = parseReportFileName(QFileInfo(filePath_).fileName())) {
        block_->connectionTime = name->connectionTime;
        block_->serial = name->serial;
    }
    junkReported_ = false;
    planIndex_ = 0;
    stepDone_ = 0;
    // The six lines shared by the hourly, daily and monthly tables. With them an hourly report has
    // 45 lines after its title: 6, 24 hours, and 15 more from the rule to the last integrator.
    const PlanItem head[] = {{Step::Serial, 1}, {Step::Blank, 1}, {Step::Rule78, 1},
                             {Step::Header, 1}, {Step::Units, 1}, {Step::Rule78, 1}};
    switch (kind) {
    case ReportKind::Hourly:
        plan_.assign(std::begin(head), std::end(head));
        plan_.insert(plan_.end(), {{Step::Rows, 24},
                                   {Step::Rule78, 1},
                                   {Step::DayRow, 1},
                                   {Step::Blank, 1},
                                   {Step::MainsAbsence, 1},
                                   {Step::Blank, 1},
                                   {Step::IntegratorTitle, 1},
                                   {Step::Integrators, 9}});
        break;
    case ReportKind::Daily:
        plan_.assign(std::begin(head), std::end(head));
        // The month decides the number of day rows: 29 for 2024.02, 31 for 2024.05. A table with
        // fewer or more rows fails at the first line out of place.
        plan_.insert(plan_.end(), {{Step::Rows, period.daysInMonth()},
                                   {Step::Rule78, 1},
                                   {Step::Blank, 1},
                                   {Step::ClosingTitle, 1},
                                   {Step::Integrators, 9},
                                   {Step::Blank, 1},
                                   {Step::IncreaseTitle, 1},
                                   {Step::Integrators, 9},
                                   {Step::Rule157, 1}});
        break;
    case ReportKind::Monthly:
        plan_.assign(std::begin(head), std::end(head));
        plan_.insert(plan_.end(), {{Step::Rows, 1}, {Step::Blank, 1}});
        break;
    case ReportKind::Parameters:
        // Set here because the heading step of a parameter report only checks its line and stores
        // nothing.
        block_->columns = {QStringLiteral("Параметр"), QStringLiteral("№1"), QStringLiteral("№2"),
                           QStringLiteral("№3"), QStringLiteral("№4")};
        block_->units = {QString(), QString(), QString(), QString(), QString()};
        plan_ = {
            {Step::ParamHeader, 1},  {Step::ChannelRows, channelRows},   {Step::Blank, 1},
            {Step::GeneralTitle, 1}, {Step::GeneralRows, generalRows},   {Step::AdditionalTitle, 1},
            {Step::ParamHeader, 1},  {Step::ChannelRows, additionalRows}};
        break;
    }
}

// Counts one line of the current step as taken: the 24th hour row makes stepDone_ 24, and the plan
// moves on to the rule. After the last step this ends the block and clears block_, so callers
// store what they have first and don't touch block_ or the plan afterwards.
void ReportParser::advance() {
    if (++stepDone_ < plan_[planIndex_].count)
        return;
    stepDone_ = 0;
    if (++planIndex_ == plan_.size())
        endBlock(true);
}

// Closes the open block and hands it over if it has at least one row. The block is moved out and
// block_ cleared first, so the parser already stands between blocks when the sink is called.
void ReportParser::endBlock(bool complete) {
    ReportBlock block = std::move(*block_);
    block_.reset();
    block.complete = complete;
    if (block.kind == ReportKind::Parameters && !block.rows.isEmpty()) {
        // A parameter report has its serial number in a row of its own. If the block broke off
        // before that row, the one from the file name remains.
        for (const ReportRow& row : block.rows)
            if (row.label == u"Серийный номер" && !row.texts.isEmpty())
                block.serial = row.texts.first().trimmed();
    }
    // A title without rows gives no block and is not counted in blocks_.
    if (block.rows.isEmpty())
        return;
    // Done once the block is at its end, since a cell may be judged by the rows and sections
    // around it. Incomplete blocks are marked as well.
    markUnansweredCells(block);
    ++blocks_;
    onBlock_(std::move(block));
}

// The message has to be built before endBlock(), which clears the block_ it reads the kind and
// first line from.
void ReportParser::abandonBlock(qint64 lineNumber, const MessageText& why) {
    const MessageText expected = expectedText();
    // The last two texts go into one arg() call, which replaces %3 and %4 in a single pass. In
    // separate calls, a "%4" within an inserted text would be taken for a place to fill.
    message(lineNumber, {QStringLiteral("%1 block of line %2 cut short: %3 expected, found %4")
                             .arg(kindName(block_->kind))
                             .arg(block_->firstLine)
                             .arg(expected.english, why.english),
                         QStringLiteral("%1 со строки %2 оборван: ожидалось — %3, найдено — %4")
                             .arg(russianBlockName(block_->kind))
                             .arg(block_->firstLine)
                             .arg(expected.russian, why.russian)});
    endBlock(false);
}

// Names the step the plan stands at, so it can be asked only while a block is open. Repeated steps
// count from 1: with four hour rows taken it says "hour row 5 of 24", the row labelled 4.
MessageText ReportParser::expectedText() const {
    const auto both = [](const char16_t* english, const char16_t* russian) {
        return MessageText{QString::fromUtf16(english), QString::fromUtf16(russian)};
    };
    const Step step = plan_[planIndex_].step;
    switch (step) {
    case Step::Serial:
        return both(u"the serial number line", u"строка с серийным номером");
    case Step::Blank:
        return both(u"a blank line", u"пустая строка");
    case Step::Rule78:
        return both(u"a rule of 78 '_'", u"черта из 78 знаков '_'");
    case Step::Rule157:
        return both(u"a rule of 157 '_'", u"черта из 157 знаков '_'");
    case Step::Header:
        return both(u"the column heads", u"заголовки столбцов");
    case Step::Units:
        return both(u"the units line", u"строка единиц измерения");
    case Step::Rows: {
        const MessageText row = rowName(block_->kind);
        return {QStringLiteral("%1 %2 of %3")
                    .arg(row.english)
                    .arg(stepDone_ + 1)
                    .arg(plan_[planIndex_].count),
                QStringLiteral("%1 %2 из %3")
                    .arg(row.russian)
                    .arg(stepDone_ + 1)
                    .arg(plan_[planIndex_].count)};
    }
    case Step::DayRow:
        return both(u"the day's record row", u"строка итогов за сутки");
    case Step::MainsAbsence:
        return both(u"the hours without mains (Toc)", u"время отсутствия сети (Toc)");
    case Step::IntegratorTitle:
    case Step::ClosingTitle:
        return both(u"the integrators' title", u"заголовок интеграторов");
    case Step::IncreaseTitle:
        return both(u"the increase title", u"заголовок прироста интеграторов");
    case Step::Integrators:
        return {QStringLiteral("integrator line %1 of 9").arg(stepDone_ + 1),
                QStringLiteral("строка интегратора %1 из 9").arg(stepDone_ + 1)};
    case Step::ParamHeader:
        return both(u"the channels' column heads", u"заголовки столбцов каналов");
    case Step::ChannelRows:
        return both(u"a parameter row of four channels", u"строка параметра четырёх каналов");
    case Step::GeneralTitle:
        return both(u"the general parameters' title", u"заголовок общих параметров");
    case Step::GeneralRows:
        return {
            QStringLiteral("general parameter row %1 of %2").arg(stepDone_ + 1).arg(generalRows),
            QStringLiteral("строка общего параметра %1 из %2").arg(stepDone_ + 1).arg(generalRows)};
    case Step::AdditionalTitle:
        return both(u"the additional parameters' title", u"заголовок дополнительных параметров");
    }
    return {};
}

// Checks a line against the current step and stores what it holds. Returns an empty string when
// the line was taken, otherwise an excerpt for the message, with the plan not moved. Rows,
// integrators and parameters have functions of their own that follow the same rule and call
// advance() themselves.
QString ReportParser::takeLine(QStringView text) {
    bool ok = true;
    switch (plan_[planIndex_].step) {
    case Step::Serial:
        ok = text.startsWith(serialPrefix) && !isBlank(text.mid(serialPrefix.size()));
        // The serial number printed in an archive report replaces the one from the file name.
        if (ok && block_->kind != ReportKind::Parameters)
            block_->serial = text.mid(serialPrefix.size()).trimmed().toString();
        break;
    case Step::Blank:
        ok = isBlank(text);
        break;
    case Step::Rule78:
        ok = isRule(text, tableRuleLength);
        break;
    case Step::Rule157:
        ok = isRule(text, integratorRuleLength);
        break;
    case Step::Header:
    case Step::Units: {
        const QList<QStringView> parts = text.split(u'|');
        // Twelve parts: a blank before the first bar, the label column, nine value columns and a
        // blank after the last bar. The loop below takes the ten in the middle.
        ok = parts.size() == cellsPerRow + 3 && isBlank(parts.first()) && isBlank(parts.last());
        if (!ok)
            break;
        QStringList names;
        for (qsizetype i = 1; i < parts.size() - 1; ++i)
            names.append(plan_[planIndex_].step == Step::Header ? cleanColumnName(parts[i])
                                                                : parts[i].trimmed().toString());
        if (plan_[planIndex_].step == Step::Header) {
            block_->columns = sharedList(names);
        } else {
            // The label column has no unit; whatever stands there is dropped, and the list keeps
            // one entry per column.
            names.first().clear();
            block_->units = sharedList(names);
        }
        break;
    }
    case Step::Rows:
    case Step::DayRow:
        return takeRow(text);
    case Step::MainsAbsence: {
        const auto cell =
            text.startsWith(mainsPrefix) ? parseCell(text.mid(mainsPrefix.size())) : std::nullopt;
        ok = cell.has_value();
        if (ok) {
            ReportSection section;
            section.kind = SectionKind::MainsAbsence;
            section.title = QStringLiteral("Время отсутствия сети");
            // The value covers the whole day, so it is dated to the day's last second.
            section.time = wallClock(block_->period, QTime(23, 59, 59));
            section.lines.append(SummaryLine{QStringLiteral("Toc"), QStringLiteral("час"), *cell});
            block_->sections.append(section);
        }
        break;
    }
    case Step::IntegratorTitle:
    case Step::ClosingTitle:
    case Step::IncreaseTitle: {
        static const QRegularExpression closing(
            QStringLiteral("^Значение интеграторов на 23 час 59 мин 59 сек (\\d{2}) числа:$"));
        static const QRegularExpression increase(QStringLiteral(
            "^Прирост интеграторов c начала месяца на 23 час 59 мин 59 сек (\\d{2}) числа:$"));
        const QStringView t = text.trimmed();
        const Step step = plan_[planIndex_].step;
        QDate day = block_->period;
        // The hourly title names no day, so the values stand at the end of the block's own day.
        // The titles of a daily block either name a day or are the fixed text for the whole month.
        if (step == Step::IntegratorTitle) {
            ok = t == integratorTitle;
        } else {
            const auto match = (step == Step::ClosingTitle ? closing : increase).match(t);
            const QStringView whole =
                step == Step::ClosingTitle ? monthEndTitle : monthIncreaseTitle;
            // Day 0 of a month is the meter's way of naming the end of the month before.
            if (match.hasMatch())
                day = block_->period.addDays(match.capturedView(1).toInt() - 1);
            else if (t == whole)
                day = QDate(block_->period.year(), block_->period.month(),
                            block_->period.daysInMonth());
            else
                ok = false;
        }
        if (ok) {
            ReportSection section;
            section.kind =
                step == Step::IncreaseTitle ? SectionKind::Increase : SectionKind::Totals;
            section.title = shared(t);
            section.time = wallClock(day, QTime(23, 59, 59));
            // The section starts without lines; the integrator step that follows in the plan fills
            // the last section of the list.
            block_->sections.append(section);
        }
        break;
    }
    case Step::Integrators:
        return takeIntegrator(text);
    case Step::ParamHeader: {
        // For a line shorter than the name column this is an empty view, which fails the test for
        // the bar below.
        const QStringView t = text.mid(parameterNameWidth);
        ok = isBlank(text.left(parameterNameWidth)) && t.startsWith(u'|') && t.contains(u"№1") &&
             t.contains(u"№4");
        break;
    }
    case Step::ChannelRows:
        return takeParameterRow(text, true);
    case Step::GeneralRows:
        return takeParameterRow(text, false);
    case Step::GeneralTitle:
        ok = text.trimmed() == generalTitle;
        break;
    case Step::AdditionalTitle:
        ok = text.trimmed() == additionalTitle;
        break;
    }
    if (!ok)
        return excerpt(text);
    advance();
    return {};
}

// Reads an hour, day or month row, or the day's record under an hourly table. Whatever is wrong
// leaves `cells` empty, and nothing is stored before that is checked.
QString ReportParser::takeRow(QStringView text) {
    ReportRow row;
    const bool dayRecord = plan_[planIndex_].step == Step::DayRow;
    std::optional<QList<Cell>> cells;
    if (dayRecord) {
        // "|Cут. : " with a Latin C as flowarc writes it; a Cyrillic С is taken too.
        if (text.startsWith(u"|Cут. :") || text.startsWith(u"|Сут. :"))
            cells = parseCells(text.mid(7).split(u'|'), 0);
        row.label = QStringLiteral("Сут.");
        row.date = block_->period;
    } else {
        const QList<QStringView> parts = text.split(u'|');
        const QStringView label = parts.size() > 1 ? parts[1].trimmed() : QStringView();
        bool numberOk = false;
        // The label must be a number with a colon, such as "05:". Without the colon numberOk stays
        // false and the row is refused below.
        const int number = label.endsWith(u':') ? label.chopped(1).toInt(&numberOk) : -1;
        if (numberOk && isBlank(parts.first())) {
            cells = parseCells(parts, 2);
            row.label = shared(label.chopped(1));
        }
        // Hours run from 0 and days from 1, so after five rows an hourly table expects 5 and a
        // daily one 6. A missing, repeated or misplaced row ends the block there.
        const int expected = block_->kind == ReportKind::Hourly ? stepDone_ : stepDone_ + 1;
        switch (block_->kind) {
        case ReportKind::Hourly:
            row.date = block_->period;
            row.hour = number;
            numberOk = numberOk && number == expected;
            break;
        case ReportKind::Daily:
            row.date = QDate(block_->period.year(), block_->period.month(), number);
            numberOk = numberOk && number == expected;
            break;
        // The label of a monthly row must be a number too, but it is not compared with anything;
        // the date comes from the title.
        default:
            row.date = block_->period;
            break;
        }
        if (!numberOk)
            cells.reset();
    }
    if (!cells)
        return excerpt(text);
    row.cells = std::move(*cells);
    block_->rows.append(std::move(row));
    advance();
    return {};
}

// Reads "name , unit : value". The label must be the one for this position: isVolumeLine() and the
// CSV export go by the place of a line and not by its label, so lines in another order would put
// volumes among the hours.
QString ReportParser::takeIntegrator(QStringView text) {
    const qsizetype colon = text.indexOf(u" : ");
    const QStringView label = colon < 0 ? QStringView() : text.left(colon).trimmed();
    const auto cell = colon < 0 ? std::nullopt : parseCell(text.mid(colon + 3));
    if (!cell || label != integratorLabels[static_cast<size_t>(stepDone_)] ||
        block_->sections.isEmpty())
        return excerpt(text);
    const qsizetype comma = label.indexOf(u" , ");
    // Both separators are three characters long, hence the + 3 here and for the value above.
    block_->sections.last().lines.append(
        SummaryLine{shared(label.left(comma)), shared(label.mid(comma + 3)), *cell});
    advance();
    return {};
}

// The name fills the first 19 characters and the bar stands right after it. Splitting from that
// bar makes part 0 empty and the values parts 1 to 4, or part 1 alone; the two parts added in the
// size check are the empty one and what follows the closing bar.
QString ReportParser::takeParameterRow(QStringView text, bool fourValues) {
    if (text.size() <= parameterNameWidth || text[parameterNameWidth] != u'|')
        return excerpt(text);
    const QList<QStringView> parts = text.mid(parameterNameWidth).split(u'|');
    const qsizetype values = fourValues ? 4 : 1;
    if (parts.size() < values + 2)
        return excerpt(text);
    ReportRow row;
    row.label = shared(text.left(parameterNameWidth).trimmed());
    for (qsizetype i = 1; i <= values; ++i) {
        const QStringView value = parts[i].trimmed();
        row.texts.append(value.toString());
        // A value that is no number does not spoil the row: its text is kept and its cell is left
        // without a number, so texts and cells stay in step.
        row.cells.append(parseCell(value).value_or(Cell{}));
    }
    // A one-value row may carry a word after its closing bar ("| однолучевой").
    if (!fourValues && !isBlank(parts[2]))
        row.texts.first() += QStringLiteral("  ") + parts[2].trimmed().toString();
    block_->rows.append(std::move(row));
    advance();
    return {};
}

// Closes a block the file ended in, even if just a last blank line was missing, and hands over its
// rows as incomplete.
void ReportParser::finish() {
    if (block_) {
        const MessageText expected = expectedText();
        message(lastLine_,
                {QStringLiteral("%1 block of line %2 cut short: %3 expected, the file ends")
                     .arg(kindName(block_->kind))
                     .arg(block_->firstLine)
                     .arg(expected.english),
                 QStringLiteral("%1 со строки %2 оборван: ожидалось — %3, а файл кончился")
                     .arg(russianBlockName(block_->kind))
                     .arg(block_->firstLine)
                     .arg(expected.russian)});
        endBlock(false);
    }
    // Said only if the parser has given neither a block nor a message. A file of blank lines has
    // no report; one without a single line is empty.
    if (blocks_ == 0 && messages_ == 0)
        message(
            0, sawText_ || lastLine_ > 0
                   ? MessageText{QStringLiteral("no report found in the file"),
                                 QStringLiteral("в файле нет ни одного отчёта")}
                   : MessageText{QStringLiteral("the file is empty"), QStringLiteral("файл пуст")});
}

// Runs a device through a parser of its own. Messages about reading go straight to the sink,
// outside the parser's limit, and before finish(), so the reason comes ahead of the "cut short" it
// may cause. Blocks read up to that point are still delivered.
void parseReport(QIODevice& device, const QString& filePath, const BlockSink& onBlock,
                 const MessageSink& onMessage, qint64 byteLimit) {
    ReportParser parser(filePath, onBlock, onMessage);
    LineReader reader(device, ReportParser::maxLineLength);
    reader.setByteLimit(byteLimit);
    LineReader::Line line;
    while (reader.next(line))
        parser.addLine(line);
    // Qt words a read error in English only.
    if (reader.failed())
        onMessage(ParseMessage(filePath, line.number,
                               {QStringLiteral("read error: %1").arg(device.errorString()),
                                QStringLiteral("ошибка чтения: %1").arg(device.errorString())}));
    if (reader.overLimit()) {
        const MessageText size = sizeText(byteLimit);
        onMessage(ParseMessage(
            filePath, line.number,
            {QStringLiteral("more than %1 in the file; the rest is not read").arg(size.english),
             QStringLiteral("в файле больше %1; остальное не прочитано").arg(size.russian)}));
    }
    parser.finish();
}

void parseReportFile(const QString& filePath, const BlockSink& onBlock,
                     const MessageSink& onMessage) {
    QFile file;
    MessageText problem;
    if (!openRegularFile(file, filePath, &problem)) {
        onMessage(ParseMessage(filePath, 0, problem));
        return;
    }
    // Refuses a large file at once. The same limit is passed on as the byte limit, because a file
    // can still grow while it is being read.
    if (file.size() > largestReportFile) {
        const MessageText size = sizeText(largestReportFile);
        onMessage(ParseMessage(
            filePath, 0,
            {QStringLiteral("larger than %1, no report file; not read").arg(size.english),
             QStringLiteral("больше %1 — это не файл отчёта; не прочитан").arg(size.russian)}));
        return;
    }
    parseReport(file, filePath, onBlock, onMessage, largestReportFile);
}

} // namespace flowview
