/*
 * Groups the report files of a connection so that code picks one by a named index instead of a
 * bare number.
 */
#pragma once

#include "platform/report_file.h"

#include <QString>
#include <array>

namespace params {

// The four report files of a connection, always in this order.
enum ReportFileIndex { ParFile = 0, ChasFile = 1, SutFile = 2, MesFile = 3 };
// Looked up by ReportFileIndex, so the order must match the enum: SutFile = 2 gives "_sut.txt".
inline constexpr std::array<const char*, 4> reportFileSuffixes = {"_par.txt", "_chas.txt",
                                                                  "_sut.txt", "_mes.txt"};
inline const QString reportFolder = QStringLiteral("c:\\vq530_4\\arc\\");

struct ReportFileSet {
    std::array<platform::ReportFile, 4> files;
    int ReportFilesOpen = 0;
    std::int32_t ConnectionCount = 0;

    platform::ReportFile& operator[](ReportFileIndex index) { return files[index]; }
};

} // namespace params
