#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QIODevice>

namespace flowview {

// How a CSV export writes its table. Plain: ',' between fields and a decimal point, for
// programs. RussianSpreadsheet: ';' between fields, a decimal comma and a UTF-8 byte order
// mark, as a spreadsheet set to Russian opens a file without asking.
enum class CsvFormat { Plain, RussianSpreadsheet };

// One line of plain CSV (without its LF) in the Russian spreadsheet's form: the same fields,
// ';' between them, and a field that is a number with a decimal point ("12.50", "-0.125")
// with a decimal comma instead. A field is quoted when it holds ';', '"', CR or LF.
QByteArray russianSpreadsheetLine(QByteArrayView plainLine);

// Takes the plain CSV that an export writes and passes it on to `target` in the Russian
// spreadsheet's form, the byte order mark first, line by line (a line break inside a quoted
// field belongs to its line). close() passes on a last line without its LF.
class RussianSpreadsheetDevice final : public QIODevice {
public:
    explicit RussianSpreadsheetDevice(QIODevice& target);
    bool open(OpenMode mode) override;
    void close() override;
    bool isSequential() const override { return true; }

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override;

private:
    bool passOn(QByteArrayView bytes);

    QIODevice& target;
    QByteArray pending; // the line not ended yet
    bool failed = false;
};

} // namespace flowview
