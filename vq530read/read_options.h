#pragma once

#include "vq530read/read_plan.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <optional>

namespace gsm {
struct NodeDirectory;
}

namespace vq530read {

// Every option of vq530read, as --help lists them and the README documents them.
QList<QCommandLineOption> vq530readOptions();
QString vq530readDescription();

// True when the options ask for nodes of the node file (so the caller loads it). A node list
// (--node-list) is read by the caller once the plan names it in ReadPlan::nodeListFile.
bool wantsNodeFile(const QCommandLineParser& parser);

// The plan of a run from parsed options. `today` is the PC's date (the default dates follow
// it); `nodes` is the node file when wantsNodeFile() said so. Returns nothing and an English
// message in `error` for a usage error: a value out of range, a date the meter cannot address
// (outside 2000 to 2042), a node the node file does not list.
std::optional<ReadPlan> readPlanFrom(const QCommandLineParser& parser, QDate today,
                                     const gsm::NodeDirectory* nodes, QString* error);

// "3", "1-5", "1,4,7-9" -> node numbers in the order given, each once; nothing for a bad text.
std::optional<QList<int>> parseNodeList(const QString& text);

} // namespace vq530read
