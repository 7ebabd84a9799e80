#pragma once

#include "store/store_location.h"
#include "store/store_reader.h"

#include <QString>
#include <memory>
#include <optional>

class QCommandLineParser;
class QIODevice;
class QTextStream;

namespace store {
class ReadingsStore;
}

namespace flowview {

// The options that choose a readings store and what of it to export: --store URL, --node N,
// --serial S, --from DATE, --to DATE.
void addStoreOptions(QCommandLineParser& parser);
bool storeRequested(const QCommandLineParser& parser);
QString storeArgument(const QCommandLineParser& parser);
// --node, --serial, --from or --to given without --store: a usage error.
bool storeFilterWithoutStore(const QCommandLineParser& parser);
// --serial, --from or --to given: filters of the store's CSV only.
bool csvFilterGiven(const QCommandLineParser& parser);

// Opens an existing store only to read it: nothing in it or beside it is created or changed. On
// failure nothing and an English message naming the store and the cause.
std::unique_ptr<store::ReadingsStore> openStoreForReading(const store::StoreLocation& location,
                                                          QString* error);

// The readings as CSV: the view's columns as its header, an unanswered value as an empty
// cell with answered "false", never as a number.
QString storeCsvHeader();
QString storeCsvRow(const store::ReadingRow& row);
// A value as the export writes it: a point, the shortest text that reads back the same,
// never an exponent; infinities "inf" and "-inf".
QString storeCsvNumber(double value);

// --csv OUT --store URL [--node N|--serial S] [--from DATE --to DATE]. Returns the exit code:
// 0 on success, 1 when the store could not be read or OUT not written, 2 on a usage error or
// a refused OUT.
int exportStoreCsv(const QString& outPath, const QCommandLineParser& parser, QTextStream& err);

} // namespace flowview
