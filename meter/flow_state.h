#pragma once

#include "meter/archives/archive_tables.h"
#include "meter/archives/selected_date.h"
#include "meter/gsm/node_directory.h"
#include "meter/link/param_values.h"
#include "meter/link/transact.h"
#include "meter/params/column_formats.h"
#include "meter/params/param_names.h"
#include "meter/params/report_files.h"

#include <QDateTime>
#include <QString>
#include <functional>

// The program-wide tables and values of flowarc: one instance for the program's life, owned by
// the window. Every operation reads and writes these; none allocates per request.
struct FlowState {
    meterlink::Link link;
    meterlink::ParamValues ParamValues;
    meterlink::DecimalDivisorTable DecimalDivisors{};
    params::ColumnFormats ColumnFormats{};
    params::ParamNameTable ParamNames;
    params::ReportFileSet reports;
    archives::ArchiveTables ArchiveTables;
    archives::ArchiveAddress archiveAddress;
    archives::SelectedDate selected;
    gsm::NodeDirectory NodeDirectory;
};

// What an operation shows in the window while it runs, and where it takes the PC clock from.
// The window fills these with its controls; tests record them.
struct OperationView {
    std::function<void(const QString&)> setStatusText;    // Label52, repeated in the status bar
    std::function<void(int)> setProgress;                 // ProgressBar1, 0 to 100
    std::function<void(const QString&)> setCounterText;   // Label1 ("n=")
    std::function<void(const QString&)> appendDiagnostic; // a line of Memo1
    std::function<QDateTime()> now;                       // the PC's local clock
};
