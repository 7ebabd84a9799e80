/*
 * Writes the statement as an XLSX workbook through libxlsxwriter: a numbered sheet for each node
 * and, for a group, a last sheet of totals. writeXlsx creates a temporary file beside the target,
 * sets up the shared formats, lets nodeSheet and totalsSheet fill the sheets, closes the workbook
 * and only then renames the file over the target. Rows and columns are 0-based throughout, except
 * inside formulas. Values are stored as real numbers and the sums as formulas, so the sheets can
 * go on calculating.
 */
#include "flowview/statement/statement_xlsx.h"

#include "flowview/statement/statement_texts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <xlsxwriter.h>

namespace statement {

namespace {

// The workbook being written and the cell formats it shares between its sheets.
struct Book {
    // Owns the sheets and the formats below. workbook_close frees them together with it, so none
    // of these pointers may be used afterwards.
    lxw_workbook* workbook = nullptr;
    lxw_format* bold = nullptr;
    lxw_format* head = nullptr;
    lxw_format* volume = nullptr;
    lxw_format* hours = nullptr;
    lxw_format* boldVolume = nullptr;
};

// The UTF-8 buffer lives only until the call ends, which is enough because the library keeps its
// own copy. An empty text without a format leaves the cell untouched.
void text(lxw_worksheet* sheet, int row, int column, const QString& value,
          lxw_format* format = nullptr) {
    worksheet_write_string(sheet, static_cast<lxw_row_t>(row), static_cast<lxw_col_t>(column),
                           value.toUtf8().constData(), format);
}

// A value the statement has; none stays an empty cell, its reason is in the remarks. The
// file format has no NaN or infinity: such a sum is written as text.
void writeNumber(lxw_worksheet* sheet, int row, int column, const std::optional<double>& value,
                 lxw_format* format) {
    if (!value)
        return;
    if (!std::isfinite(*value)) {
        text(sheet, row, column, volumeText(value));
        return;
    }
    worksheet_write_number(sheet, static_cast<lxw_row_t>(row), static_cast<lxw_col_t>(column),
                           *value, format);
}

// A column's sum over rows first..last (0-based), with its value for readers that do not
// calculate. A sum of no known value stays empty like the values: a formula would make it 0.
void sum(lxw_worksheet* sheet, int row, int column, int first, int last,
         const std::optional<double>& value, lxw_format* format) {
    if (!value)
        return;
    // A single letter reaches only columns 0 to 25, A to Z, which covers both kinds of sheet.
    const QChar letter(u'A' + column);
    // Formulas count rows from 1. With two channels in rows 9 and 10, column 3 gets
    // "=SUM(D10:D11)".
    const QString formula =
        QStringLiteral("=SUM(%1%2:%1%3)").arg(letter).arg(first + 1).arg(last + 1);
    worksheet_write_formula_num(sheet, static_cast<lxw_row_t>(row), static_cast<lxw_col_t>(column),
                                formula.toUtf8().constData(), format,
                                std::isfinite(*value) ? *value : 0);
}

// A sheet name the format takes: at most 31 characters, none of []:*?/\ and unique by its
// number in front.
QString sheetName(int number, const QString& name) {
    QString cleaned = name;
    // The apostrophe is replaced as well, since a sheet name may not begin or end with one. A name
    // the library rejects yields no sheet at all, and the writes that follow need one.
    for (const QChar bad : {u'[', u']', u':', u'*', u'?', u'/', u'\\', u'\''})
        cleaned.replace(bad, u'_');
    // A node file or list may hold control characters; in the workbook's list of sheets, which
    // is written unescaped, they would leave a file no spreadsheet opens.
    for (QChar& c : cleaned)
        if (c.category() == QChar::Other_Control)
            c = u'_';
    // The number comes first so that cutting to 31 characters cannot remove it: two long names
    // with the same beginning still differ as "1 ..." and "2 ...". Trimming comes last, to drop a
    // space left at the cut.
    return QStringLiteral("%1 %2").arg(number).arg(cleaned).left(31).trimmed();
}

// Joins the remarks of one channel with "; " for a single cell, and gives an empty text when it
// has no flags.
QString remarksOf(const NodeStatement& node, int channel) {
    QStringList texts;
    for (const Flag& flag : node.flagsOf(channel))
        texts << flagText(flag, node.source);
    return texts.join(QStringLiteral("; "));
}

// Rows 0 to 6 hold the title and the node's own data as label and value, row 7 stays blank, and
// the channel table starts at row 8. The number has to differ from sheet to sheet, because it is
// what keeps the sheet names unique.
void nodeSheet(Book& book, const MonthStatement& statement, const NodeStatement& node, int number) {
    lxw_worksheet* sheet = workbook_add_worksheet(
        book.workbook, sheetName(number, nodeName(node)).toUtf8().constData());
    worksheet_set_column(sheet, 0, 0, 34, nullptr);
    worksheet_set_column(sheet, 1, 5, 18, nullptr);
    worksheet_set_column(sheet, 6, 6, 60, nullptr);
    text(sheet, 0, 0, titleText(statement.month), book.bold);
    text(sheet, 1, 0, heads::node);
    text(sheet, 1, 1, nodeName(node));
    text(sheet, 2, 0, heads::serial);
    text(sheet, 2, 1, node.serial);
    text(sheet, 3, 0, QStringLiteral("Отчетный период"));
    text(sheet, 3, 1, periodText(node));
    text(sheet, 4, 0, heads::periodHours);
    writeNumber(sheet, 4, 1, node.periodHours, book.hours);
    text(sheet, 5, 0, heads::mainsHours);
    writeNumber(sheet, 5, 1, node.mainsHours, book.hours);
    // The remarks asked for with channel 0 go beside the mains hours, whose flag text names no
    // channel.
    text(sheet, 5, 2, remarksOf(node, 0));
    text(sheet, 6, 0, heads::withoutMains);
    writeNumber(sheet, 6, 1, node.hoursWithoutMains, book.hours);

    constexpr int headRow = 8;
    // The list hides the namespace of the same name only for plain uses such as heads[column].
    // Before "::" the compiler ignores variables, so heads::total further down still means the
    // namespace.
    const QStringList heads{heads::channel,    heads::startVolume, heads::endVolume,
                            heads::difference, heads::monthVolume, heads::operatingHours,
                            heads::remarks};
    for (int column = 0; column < heads.size(); ++column)
        text(sheet, headRow, column, heads[column], book.head);
    int row = headRow + 1;
    // The column numbers written here have to follow the order of the list of heads above; moving
    // a head means moving its value and the columns of the sums too.
    for (const ChannelLine& line : node.channels) {
        worksheet_write_number(sheet, static_cast<lxw_row_t>(row), 0, line.channel, nullptr);
        writeNumber(sheet, row, 1, line.startVolume, book.volume);
        writeNumber(sheet, row, 2, line.endVolume, book.volume);
        writeNumber(sheet, row, 3, line.difference, book.volume);
        writeNumber(sheet, row, 4, line.monthVolume, book.volume);
        writeNumber(sheet, row, 5, line.operatingHours, book.hours);
        text(sheet, row, 6, remarksOf(node, line.channel));
        ++row;
    }
    // After the loop row is the first free one, so the channels occupy headRow + 1 to row - 1, the
    // range given to both sums.
    text(sheet, row, 0, heads::total, book.bold);
    sum(sheet, row, 3, headRow + 1, row - 1, node.differenceTotal(), book.boldVolume);
    sum(sheet, row, 4, headRow + 1, row - 1, node.monthVolumeTotal(), book.boldVolume);
}

void totalsSheet(Book& book, const MonthStatement& statement) {
    // This name starts with a letter and the node sheets' names with a number, so they cannot
    // clash whatever a node is called.
    lxw_worksheet* sheet =
        workbook_add_worksheet(book.workbook, heads::groupTotals.toUtf8().constData());
    worksheet_set_column(sheet, 0, 0, 34, nullptr);
    worksheet_set_column(sheet, 1, 4, 20, nullptr);
    text(sheet, 0, 0, titleText(statement.month), book.bold);
    constexpr int headRow = 2;
    const QStringList heads{heads::node, heads::serial, heads::difference, heads::monthVolume,
                            heads::remarkCount};
    for (int column = 0; column < heads.size(); ++column)
        text(sheet, headRow, column, heads[column], book.head);
    int row = headRow + 1;
    for (const NodeStatement& node : statement.nodes) {
        text(sheet, row, 0, nodeName(node));
        text(sheet, row, 1, node.serial);
        writeNumber(sheet, row, 2, node.differenceTotal(), book.volume);
        writeNumber(sheet, row, 3, node.monthVolumeTotal(), book.volume);
        worksheet_write_number(sheet, static_cast<lxw_row_t>(row), 4,
                               static_cast<double>(node.flags.size()), nullptr);
        ++row;
    }
    text(sheet, row, 0, heads::total, book.bold);
    // With three nodes in rows 3 to 5 the formula is "=SUM(C4:C6)". The statement's own total goes
    // along as the stored result, so a reader that does not calculate shows that figure.
    sum(sheet, row, 2, headRow + 1, row - 1, statement.totalDifference, book.boldVolume);
    sum(sheet, row, 3, headRow + 1, row - 1, statement.totalMonthVolume, book.boldVolume);
}

} // namespace

bool writeXlsx(const MonthStatement& statement, const QString& path, QString* error) {
    // Written beside the target and renamed over it, so a failure leaves what was there.
    const QFileInfo target(path);
    // Being in the target's own directory keeps the rename within one file system, where it can
    // replace the file in one step. The X's are filled in by Qt to make the name unique.
    QTemporaryFile partial(target.absoluteDir().filePath(QStringLiteral(".statement-XXXXXX.xlsx")));
    if (!partial.open()) {
        *error = QStringLiteral("cannot write %1: %2").arg(path, partial.errorString());
        return false;
    }
    // A temporary file is the owner's alone; the statement is read like any document.
    partial.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                           QFileDevice::ReadGroup | QFileDevice::ReadOther);
    // Closing keeps the file and its name; libxlsxwriter then opens it by that name itself.
    partial.close();
    const QByteArray partialName = QFile::encodeName(partial.fileName());

    Book book;
    book.workbook = workbook_new(partialName.constData());
    if (!book.workbook) {
        *error = QStringLiteral("cannot write %1: the workbook could not be started").arg(path);
        return false;
    }
    book.bold = workbook_add_format(book.workbook);
    format_set_bold(book.bold);
    book.head = workbook_add_format(book.workbook);
    format_set_bold(book.head);
    format_set_text_wrap(book.head);
    book.volume = workbook_add_format(book.workbook);
    format_set_num_format(book.volume, "0.000");
    book.hours = workbook_add_format(book.workbook);
    // This format shows two to four decimals, as hoursText does: 716 with two, 716.255 with three.
    format_set_num_format(book.hours, hoursFormat);
    // A cell takes a single format, so bold and the number format have to be combined in one of
    // their own for the total rows.
    book.boldVolume = workbook_add_format(book.workbook);
    format_set_num_format(book.boldVolume, "0.000");
    format_set_bold(book.boldVolume);

    int number = 0;
    for (const NodeStatement& node : statement.nodes)
        nodeSheet(book, statement, node, ++number);
    if (statement.group())
        totalsSheet(book, statement);
    // The sheets are put together and written out here, so a failure such as a full disk can first
    // show up at this call. The workbook is freed even when an error is returned.
    const lxw_error closed = workbook_close(book.workbook);
    if (closed != LXW_NO_ERROR) {
        *error = QStringLiteral("cannot write %1: %2")
                     .arg(path, QString::fromUtf8(lxw_strerror(closed)));
        return false;
    }
    // The target is replaced only once the workbook is complete.
    if (std::rename(partialName.constData(),
                    QFile::encodeName(target.absoluteFilePath()).constData()) != 0) {
        *error = QStringLiteral("cannot write %1: %2")
                     .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // On the failures above, the temporary file is deleted as partial goes out of scope. After the
    // rename nothing is left under its name, so the removal is switched off.
    partial.setAutoRemove(false);
    return true;
}

} // namespace statement
