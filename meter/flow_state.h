#pragma once

#include "meter/archives/archive_tables.h"
#include "meter/link/param_values.h"
#include "meter/link/transact.h"
#include "meter/params/column_formats.h"
#include "meter/params/param_names.h"
#include "meter/params/report_files.h"
#include "meter/records/meter_records.h"

#include <QDateTime>
#include <QString>
#include <functional>

// The working state the meter operations share: the link, the banks and tables the meter's
// answers land in, the channel formats and the report files. The date an archive operation
// reads is its argument, kept by the operation alone. One for the window's life, one per node
// for the reader. The operations hand what they read on as records; the tables stay for what
// is laid out from them as they stand (the parameter report, the window's labels, the rate
// dump). None allocates per request.
struct FlowState {
    meterlink::Link link;
    meterlink::ParamValues ParamValues;
    meterlink::DecimalDivisorTable DecimalDivisors{};
    params::ColumnFormats ColumnFormats{};
    params::ParamNameTable ParamNames;
    params::ReportFileSet reports;
    archives::ArchiveTables ArchiveTables;
    archives::ArchiveAddress archiveAddress;
    // Where the running operation hands its records; set by OperationScope for its length.
    const records::RecordSink* recordSink = nullptr;
};

// How far an operation has come: requests made of the requests it makes, and the retries
// among its tries so far.
struct OperationProgress {
    int done = 0;
    int total = 0;
    int retries = 0;
};

// What an operation shows while it runs, what it hands out, and where it takes the PC clock
// from. The window fills these with its controls, the reader with its log and exports, tests
// with recorders; a front end leaves empty what it has no use for.
struct OperationView {
    std::function<void(const QString&)> setStatusText = [](const QString&) {
    }; // Label52, repeated in the status bar
    std::function<void(int)> setProgress = [](int) {
    }; // ProgressBar1, 0 to 100, at the steps the window has always shown
    std::function<void(const QString&)> setCounterText = [](const QString&) {
    }; // Label1 ("n=")
    std::function<void(const QString&)> appendDiagnostic = [](const QString&) {
    }; // a line of Memo1
    std::function<QDateTime()> now = [] {
        return QDateTime::currentDateTime();
    }; // the PC's local clock
    // After every try of every request.
    std::function<void(const OperationProgress&)> progress;
    records::RecordSink records;
};
