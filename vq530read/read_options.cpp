/*
 * Turns a parsed command line into one ReadPlan, or into an English message about the first thing
 * found wrong with it. The option list is what the parser is set up with, and wantsNodeFile tells
 * the caller whether readPlanFrom will need the node directory. readPlanFrom then works in a fixed
 * order: lines, numbers, modem groups, what to read and its dates, targets, outputs, store, and
 * last the shared night, which depends on nearly all of those. The steps share one PlanBuilder,
 * which keeps the error text, and a failed step makes readPlanFrom return nothing, so no
 * half-filled plan leaves it. Nodes from a list file or from the store are only marked as wanted
 * here; their targets stay empty in the plan.
 */
#include "vq530read/read_options.h"

#include "meter/gsm/node_directory.h"
#include "meter/link/date_code.h"
#include "store/store_location.h"
#include "vq530read/tcp_target.h"

#include <algorithm>
#include <array>

namespace vq530read {
namespace {

// The speeds --speed may name. The range check on the number lets values such as 14400 through, so
// readPlanFrom looks the number up here as well.
constexpr std::array<std::uint32_t, 9> lineSpeeds = {600,   1200,  2400,  4800,  9600,
                                                     19200, 38400, 57600, 115200};
// Highest number --node accepts. It also bounds the ranges parseNodeList expands, so
// "1-2000000000" is refused before its loop starts.
constexpr int lastNode = 255;

// The option names stand here without their dashes, because the parser wants them so; messages put
// "--" in front themselves. The declarations in vq530readOptions and the lookups below use the
// same constants, so that a renamed option cannot be declared under one name and looked up under
// another.
const QString portName = QStringLiteral("port");
const QString deviceName = QStringLiteral("device");
const QString speedName = QStringLiteral("speed");
const QString addressName = QStringLiteral("address");
const QString nodeName = QStringLiteral("node");
const QString allNodesName = QStringLiteral("all-nodes");
const QString nodeListName = QStringLiteral("node-list");
const QString readName = QStringLiteral("read");
const QString hourlyDayName = QStringLiteral("hourly-day");
const QString dailyMonthName = QStringLiteral("daily-month");
const QString monthlyMonthName = QStringLiteral("monthly-month");
const QString connectTimeoutName = QStringLiteral("connect-timeout");
const QString escapeGuardName = QStringLiteral("escape-guard");
const QString retriesName = QStringLiteral("retries");
const QString giveUpAfterName = QStringLiteral("give-up-after");
const QString nodeBudgetName = QStringLiteral("node-budget");
const QString csvName = QStringLiteral("csv");
const QString jsonName = QStringLiteral("json");
const QString jsonFileName = QStringLiteral("json-file");
const QString storeName = QStringLiteral("store");
const QString noStoreName = QStringLiteral("no-store");
const QString traceName = QStringLiteral("trace");
const QString tcpName = QStringLiteral("tcp");
const QString shareNightName = QStringLiteral("share-night");
const QString storeNodesName = QStringLiteral("store-nodes");
const QString fullName = QStringLiteral("full");
const QString maxDriftName = QStringLiteral("max-clock-drift");
const QString modemGroupName = QStringLiteral("modem-group");
const QString hourlyDepthName = QStringLiteral("hourly-depth");
const QString parametersAgeName = QStringLiteral("parameters-age");

// Reads typed values out of the parser and collects the error for the functions that build the
// plan. An empty optional from number or date means that the message is already set and the caller
// has only to give up.
class PlanBuilder {
public:
    // Keeps a reference and a pointer, not copies: the parser and the error text must outlive the
    // builder. The error pointer may be null, in which case failures are still returned but not
    // described.
    PlanBuilder(const QCommandLineParser& parser, QString* error) : parser(parser), error(error) {}

    // The whole number of `name` within [low, high], or `fallback` when the option is absent.
    std::optional<int> number(const QString& name, int low, int high, int fallback) {
        // An absent option gives the fallback as it is, without the range check, so a caller's
        // default has to be a sensible value by itself.
        if (!parser.isSet(name))
            return fallback;
        // When an option is repeated, the parser's value() gives the last one, so "--retries 1
        // --retries 4" means 4.
        bool ok = false;
        const int value = parser.value(name).trimmed().toInt(&ok);
        // toInt clears ok for an empty text, for trailing letters such as "60s" and for a number
        // too large for an int, so all of these end in the same message as a value out of range.
        if (!ok || value < low || value > high) {
            fail(QStringLiteral("--%1 wants a whole number from %2 to %3, not '%4'.")
                     .arg(name)
                     .arg(low)
                     .arg(high)
                     .arg(parser.value(name)));
            return std::nullopt;
        }
        return value;
    }

    // A date of `name` (YYYY-MM-DD, or YYYY-MM when `monthOnly`), or `fallback`.
    std::optional<QDate> date(const QString& name, bool monthOnly, QDate fallback) {
        // Starting from the fallback sends the default date through the year check below too: a PC
        // clock set to a year the meter cannot address is refused just like a typed date.
        QDate value = fallback;
        if (parser.isSet(name)) {
            const QString text = parser.value(name).trimmed();
            // ISODate needs a full year-month-day, so "2024-05" is invalid at this first try. For
            // a month option it is then tried as "2024-05-01", while "2024-13" stays invalid as
            // "2024-13-01" and is refused.
            value = QDate::fromString(text, Qt::ISODate);
            if (!value.isValid() && monthOnly)
                value = QDate::fromString(text + QStringLiteral("-01"), Qt::ISODate);
            if (!value.isValid()) {
                fail(QStringLiteral("--%1 wants a date as %2, not '%3'.")
                         .arg(name,
                              monthOnly ? QStringLiteral("YYYY-MM") : QStringLiteral("YYYY-MM-DD"),
                              text));
                return std::nullopt;
            }
        }
        // Checked apart from the parsing because the date can be a perfectly good one and still
        // have a year that the meter's date code has no room for; the message then says so instead
        // of complaining about the form.
        if (!meterlink::yearIsCodable(value.year())) {
            fail(
                QStringLiteral("The %1 %2 lies outside the years %3 to %4 that the meter "
                               "can address; nothing was sent.")
                    .arg(name, monthOnly ? value.toString(u"yyyy-MM") : value.toString(Qt::ISODate))
                    .arg(meterlink::firstCodableYear)
                    .arg(meterlink::lastCodableYear));
            return std::nullopt;
        }
        return value;
    }

    // Returns false every time, so that a bool function can report and leave in one statement with
    // "return builder.fail(...)".
    bool fail(const QString& message) {
        // The first message wins. readPlanFrom reads a whole row of numbers before it looks
        // whether one failed, and without this test the last bad option would hide the earlier
        // ones.
        if (error && error->isEmpty())
            *error = message;
        return false;
    }

    // Public, but the functions around the builder take the parser as a parameter of their own;
    // these two members serve number, date and fail.
    const QCommandLineParser& parser;
    QString* error;
};

// The lines of --port (COM numbers, several by commas or by repeating it) and --device (device
// paths, one line each, numbered by --port in their order, else from 1). Nothing when they
// are at fault.
std::optional<QList<LineChoice>> linesFrom(const QCommandLineParser& parser, PlanBuilder& builder) {
    // Filled in the order given, over commas and repeated options alike: "--port 5,3 --port 4"
    // gives 5, 3, 4. The order matters, since the first becomes the plan's main line and devices
    // are paired with ports by position.
    QList<int> ports;
    for (const QString& value : parser.values(portName))
        for (const QString& part : value.split(u',')) {
            bool ok = false;
            const int port = part.trimmed().toInt(&ok);
            // The upper limit keeps the number within the 8 bits of LineChoice's port, to which it
            // is cast further down. An empty part, as in "3,", is not a number and is refused here
            // as well.
            if (!ok || port < 1 || port > 255) {
                builder.fail(QStringLiteral("--port wants a whole number from 1 to 255, or several "
                                            "by commas (3,4), not '%1'.")
                                 .arg(value));
                return std::nullopt;
            }
            // Two lines on one port would be two modems sharing one device, so a repeated number
            // is an error rather than being dropped quietly.
            if (ports.contains(port)) {
                builder.fail(QStringLiteral("--port %1 is given twice.").arg(port));
                return std::nullopt;
            }
            ports << port;
        }
    const QStringList devices = parser.values(deviceName);
    // An empty path has to be caught here: further down an empty device is what a line given by
    // --port alone carries, so it would pass for "use the port's mapping".
    if (std::any_of(devices.begin(), devices.end(), [](const QString& d) { return d.isEmpty(); })) {
        builder.fail(QStringLiteral("--device needs the path of a device."));
        return std::nullopt;
    }
    // Pairing is by position, so with both options present the counts must match; two devices with
    // one port would leave the second without a number.
    if (!devices.isEmpty() && !ports.isEmpty() && ports.size() != devices.size()) {
        builder.fail(QStringLiteral("Give one --port for each --device, or none."));
        return std::nullopt;
    }
    if (ports.isEmpty())
        for (int i = 1; i <= devices.size(); ++i)
            ports << i;
    QList<LineChoice> lines;
    for (qsizetype i = 0; i < ports.size(); ++i)
        lines << LineChoice{static_cast<std::uint8_t>(ports[i]), devices.value(i), 9600, 1, {}};
    return lines;
}

// --modem-group NAME=PORTS: the groups of each line.
bool applyModemGroupOptions(const QCommandLineParser& parser, QList<LineChoice>& lines,
                            PlanBuilder& builder) {
    // Each value is one group. For "north=5,6" the equals sign is at index 5, the name is "north"
    // and the ports are "5" and "6". Repeating a name with other ports adds those lines to the
    // same group.
    for (const QString& value : parser.values(modemGroupName)) {
        const qsizetype equals = value.indexOf(u'=');
        const QString name = value.left(equals).trimmed();
        // Covers a missing equals sign (index -1), one at the very start (index 0) and a name made
        // of blanks only.
        if (equals <= 0 || name.isEmpty()) {
            builder.fail(
                QStringLiteral("--modem-group wants NAME=PORTS (north=5,6), not '%1'.").arg(value));
            return false;
        }
        // Empty parts are kept by the split, so "north=" yields one empty port and fails below
        // instead of making a group without modems.
        for (const QString& part : value.mid(equals + 1).split(u',')) {
            bool ok = false;
            const int port = part.trimmed().toInt(&ok);
            // The test of ok matters because a failed toInt returns 0, and 0 is the port number of
            // the line made up for --tcp: without it, any word would match that line.
            const auto line = std::find_if(lines.begin(), lines.end(), [&](const LineChoice& l) {
                return ok && l.port == port;
            });
            if (line == lines.end()) {
                builder.fail(QStringLiteral("--modem-group %1: '%2' is not one of --port's ports.")
                                 .arg(name, part.trimmed()));
                return false;
            }
            // Naming a port twice for one group ("north=5,5") leaves a single entry on the line.
            if (!line->groups.contains(name))
                line->groups << name;
        }
    }
    return true;
}

// Replaces the set of reads in `choice` with the ones listed, so --read narrows or changes the
// nightly default instead of adding to it. Items add up among themselves: "nightly,current"
// selects the same as "all".
bool applyReadList(const QString& text, ReadChoice& choice, PlanBuilder& builder) {
    // Works on a fresh choice and assigns it at the end, so an unknown word leaves `choice`
    // untouched. Only the three dates are carried over; other settings of the old choice are lost,
    // and the caller has to set them afterwards.
    ReadChoice picked;
    picked.hourlyDay = choice.hourlyDay;
    picked.dailyMonth = choice.dailyMonth;
    picked.monthlyMonth = choice.monthlyMonth;
    // Empty parts are skipped here, unlike in the port and node lists, so "clock,,hourly" reads as
    // "clock,hourly". Case and blanks around an item do not matter either.
    for (const QString& raw : text.split(u',', Qt::SkipEmptyParts)) {
        const QString item = raw.trimmed().toLower();
        if (item == QLatin1String("nightly")) {
            // The nightly set leaves out the current values; that is its one difference from
            // "all".
            picked.parameters = picked.clock = picked.hourly = picked.daily = picked.monthly = true;
        } else if (item == QLatin1String("all")) {
            picked.parameters = picked.clock = picked.current = picked.hourly = picked.daily =
                picked.monthly = true;
        } else if (item == QLatin1String("parameters")) {
            picked.parameters = true;
        } else if (item == QLatin1String("clock")) {
            picked.clock = true;
        } else if (item == QLatin1String("current")) {
            picked.current = true;
        } else if (item == QLatin1String("hourly")) {
            picked.hourly = true;
        } else if (item == QLatin1String("daily")) {
            picked.daily = true;
        } else if (item == QLatin1String("monthly")) {
            picked.monthly = true;
        } else {
            return builder.fail(QStringLiteral("--read does not know '%1' (parameters, clock, "
                                               "current, hourly, daily, monthly, nightly, all).")
                                    .arg(raw.trimmed()));
        }
    }
    choice = picked;
    return true;
}

// Decides where the nodes come from and sets viaModem accordingly. The sources are tried in turn
// (store, list file, TCP address, direct line, node file) and the first that applies returns, so a
// check made in one branch does not hold for the later ones.
bool fillTargets(const QCommandLineParser& parser, const gsm::NodeDirectory* nodes, ReadPlan& plan,
                 PlanBuilder& builder) {
    const bool all = parser.isSet(allNodesName);
    const bool some = parser.isSet(nodeName);
    if (all && some)
        return builder.fail(QStringLiteral("Give either --node or --all-nodes, not both."));
    // Tested before the other sources so that each combination with them is refused here by name.
    if (parser.isSet(storeNodesName)) {
        if (all || some || parser.isSet(nodeListName) || parser.isSet(tcpName))
            return builder.fail(QStringLiteral("--store-nodes gives the nodes: not with --node, "
                                               "--all-nodes, --node-list or --tcp."));
        if (parser.isSet(noStoreName))
            return builder.fail(QStringLiteral("--store-nodes needs the readings store."));
        plan.nodesFromStore = true;
        plan.viaModem = true; // the targets come once the store is read
        return true;
    }
    if (parser.isSet(nodeListName)) {
        if (all || some)
            return builder.fail(QStringLiteral("Give either --node-list or --node/--all-nodes, "
                                               "not both."));
        plan.nodeListFile = parser.value(nodeListName);
        // An empty name would look the same in the plan as no list at all, since nodeListFile is
        // also empty when the option is absent.
        if (plan.nodeListFile.isEmpty())
            return builder.fail(QStringLiteral("--node-list needs the name of a file."));
        plan.viaModem = true; // the targets come once the list is read
        return true;
    }
    if (parser.isSet(tcpName)) {
        if (all || some)
            return builder.fail(QStringLiteral("--tcp reads the one meter it names: not with "
                                               "--node or --all-nodes."));
        QString problem;
        const auto tcp = parseTcpAddress(parser.value(tcpName), &problem);
        if (!tcp)
            return builder.fail(QStringLiteral("--tcp wants HOST:PORT: ") + problem);
        // A single target that carries its host and port. viaModem is not set, as nothing is
        // dialled; the host in the target is what tells this case from the direct line.
        ReadTarget target;
        target.tcpHost = tcp->host;
        target.tcpPort = tcp->port;
        plan.targets = {target};
        return true;
    }
    // No source named means the meter on the line itself: one target with nothing filled in, and
    // viaModem not set.
    if (!all && !some) {
        plan.targets = {ReadTarget{}};
        return true;
    }
    plan.viaModem = true;
    // `nodes` may be null when the caller has no node file to offer; that counts as a file with no
    // nodes and ends in the message below rather than in a null access further on.
    const int listed = nodes ? nodes->listedNodes() : 0;
    if (listed <= 0)
        return builder.fail(
            QStringLiteral("The node file %1 lists no nodes.").arg(gsm::nodeFileWindowsPath()));
    // The node file holds at most 255 nodes; a count above it is named, never cut in silence.
    if (nodes->count > listed)
        plan.notices << QStringLiteral("the node file %1 counts %2 nodes (kol_uzlov), but holds at "
                                       "most %3: nodes %4 to %2 are not called; give a node list "
                                       "(--node-list) for more")
                            .arg(gsm::nodeFileWindowsPath())
                            .arg(nodes->count)
                            .arg(listed)
                            .arg(listed + 1);
    // Gathered first and turned into targets afterwards, so that both ways of choosing nodes share
    // the check against the file's count. The calling order is the order given: "--node 3 --node
    // 1-5" gives 3, 1, 2, 4, 5, with the second 3 dropped.
    QList<int> numbers;
    if (all) {
        for (int node = 1; node <= listed; ++node)
            numbers << node;
    } else {
        for (const QString& text : parser.values(nodeName)) {
            const auto parsed = parseNodeList(text);
            if (!parsed)
                return builder.fail(
                    QStringLiteral("--node wants node numbers like 3, 1-5 or 1,4,7-9, not '%1'.")
                        .arg(text));
            for (const int node : *parsed)
                if (!numbers.contains(node))
                    numbers << node;
        }
    }
    for (const int node : numbers) {
        // Has to come before the array accesses below. names and phones are indexed by the node
        // number itself, not by number minus one; numbers start at 1 in both branches above, so
        // the upper bound is the one left to test.
        if (node > listed)
            return builder.fail(QStringLiteral("Node %1 is not in the node file, which lists %2 "
                                               "node(s).")
                                    .arg(node)
                                    .arg(listed));
        plan.targets << ReadTarget{node, nodes->names[static_cast<std::size_t>(node)],
                                   nodes->phones[static_cast<std::size_t>(node)]};
    }
    return true;
}

// What of the options reads other than the nightly set at its own dates ("--read clock",
// "--hourly-day 2024-05-01"); empty when the run reads the whole of it (the current values
// may come along).
QString notTheNightlySet(const QCommandLineParser& parser, const ReadChoice& choice) {
    // The clock may have been added by then: readPlanFrom turns it on for archives that go to a
    // store before it calls this. So "--read parameters,hourly,daily,monthly" with a store counts
    // as the whole set.
    if (!(choice.parameters && choice.clock && choice.hourly && choice.daily && choice.monthly))
        return QStringLiteral("--read ") + parser.value(readName);
    // A date option counts as something else merely by being given, even when its value equals the
    // night's own default.
    for (const QString& name : {hourlyDayName, dailyMonthName, monthlyMonthName})
        if (parser.isSet(name))
            return QStringLiteral("--%1 %2").arg(name, parser.value(name));
    return {};
}

} // namespace

// The third argument of an option is the name of its value; an option without one is a plain
// switch that takes none. Defaults are written only in the help texts and not given to the parser,
// so isSet and value() report just what was typed. The real defaults and ranges are in
// readPlanFrom, and a change there has to be repeated in the text here.
QList<QCommandLineOption> vq530readOptions() {
    return {
        {{QStringLiteral("p"), portName},
         QStringLiteral("COM port N of the meter's line or of the PC's modem (required unless "
                        "--device is given); mapped "
                        "as $VQ530_PREFIX/dosdevices/comN, else /dev/ttyS<N-1>. Several ports "
                        "(3,4 or a repeated --port) are several modems: the nodes are read over "
                        "all of them at once, each node by the next modem that is free."),
         QStringLiteral("N[,N...]")},
        {{QStringLiteral("d"), deviceName},
         QStringLiteral("The device of the meter's line or of the PC's modem, instead of a COM "
                        "port's mapping (e.g. /dev/serial/by-id/usb-...); --port then only "
                        "numbers it in messages (default 1). Repeated, one modem each, numbered "
                        "by the ports of --port in their order (default 1, 2, ...)."),
         QStringLiteral("PATH")},
        {speedName,
         QStringLiteral("Line speed: 600, 1200, 2400, 4800, 9600, 19200, 38400, 57600 or 115200 "
                        "(default 9600)."),
         QStringLiteral("BAUD")},
        {{QStringLiteral("a"), addressName},
         QStringLiteral("The meter's device address, 0 to 255 (default 1)."),
         QStringLiteral("N")},
        {{QStringLiteral("n"), nodeName},
         QStringLiteral("Call these nodes of the node file over the modem on --port (over the "
                        "modems, when several), one after another: 3, 1-5 or 1,4,7-9; may be "
                        "repeated. Without --node, --all-nodes or "
                        "--node-list the meter is read over a direct line."),
         QStringLiteral("LIST")},
        {allNodesName, QStringLiteral("Call every node of the node file.")},
        {nodeListName,
         QStringLiteral("Call the nodes of FILE instead of the node file, any number of them: a "
                        "CSV file in UTF-8 with the header row name,phone,address,group and one "
                        "node a row, node N being row N. phone is the whole dial command "
                        "(ATD+79001234567), a number dialled with ATD, or the HOST:PORT of a meter "
                        "read over TCP without the modem (as --tcp); an empty address is "
                        "--address; group picks the modems (--modem-group). Quote a field holding "
                        "a comma, with "
                        "\"\" for a quote. A row that cannot be used is named with its line "
                        "and fails; the others are called."),
         QStringLiteral("FILE")},
        {storeNodesName,
         QStringLiteral("Call the nodes of the readings store's node table instead of the node "
                        "file: every node a reader or flowarc has called, each name and phone "
                        "entry (or HOST:PORT) once, under the lowest number it was called under.")},
        {shareNightName,
         QStringLiteral(
             "Share the night's nodes with vq530read on other hosts writing to the same "
             "PostgreSQL --store: each node is taken in the store before it is called "
             "(a row lock with a lease of 15 minutes, so that a node of a host that "
             "dies is taken by another), and every node is called by one of them. Only for "
             "the nightly set at its own dates (--full and --read all too): a node "
             "taken is done for the night, so --read of less, --hourly-day, "
             "--daily-month and --monthly-month are refused with it.")},
        {tcpName,
         QStringLiteral("Read the meter behind an RS-232-to-Ethernet converter or a GPRS modem in "
                        "transparent mode at HOST:PORT (a plain TCP byte stream; [fd00::5]:4001 "
                        "for IPv6) instead of a serial line. A node list may name such meters "
                        "too."),
         QStringLiteral("HOST:PORT")},
        {{QStringLiteral("r"), readName},
         QStringLiteral("What to read, comma-separated: parameters, clock, current, hourly, "
                        "daily, monthly, nightly, all. Default: nightly = parameters, clock, "
                        "yesterday's hourly, the daily of yesterday's month, the monthly of the "
                        "month before it."),
         QStringLiteral("WHAT")},
        {hourlyDayName,
         QStringLiteral("The day of the hourly report (default yesterday), 2000 to 2042."),
         QStringLiteral("YYYY-MM-DD")},
        {dailyMonthName,
         QStringLiteral("The month of the daily report (default yesterday's month)."),
         QStringLiteral("YYYY-MM")},
        {monthlyMonthName,
         QStringLiteral("The month of the monthly report (default the month before the daily "
                        "report's default)."),
         QStringLiteral("YYYY-MM")},
        {modemGroupName,
         QStringLiteral("Call the nodes of a node list whose group is NAME only over the modems "
                        "on PORTS (some of --port's, by commas); may be repeated, and a modem may "
                        "be in several groups. A node without a group goes to any modem; a node "
                        "of a group no --modem-group names fails, named in the log."),
         QStringLiteral("NAME=PORTS")},
        {maxDriftName,
         QStringLiteral("Warn about a meter whose clock is more than SECONDS from the PC's, 0 to "
                        "100000000 (default 300)."),
         QStringLiteral("SECONDS")},
        {fullName,
         QStringLiteral("Read the whole nightly set from every meter. Without it, a night with a "
                        "store reads only what the store lacks for each meter: the hourly "
                        "reports of the days after the last fully answered one, the daily and "
                        "monthly records not stored yet, the parameters when their stored "
                        "snapshot is older than --parameters-age, and the clock.")},
        {hourlyDepthName,
         QStringLiteral("How many days back a night with a store reads missing hourly reports, "
                        "1 to 62 (default 7); a meter without any stored yet gets yesterday's."),
         QStringLiteral("DAYS")},
        {parametersAgeName,
         QStringLiteral("Read the parameters again once the stored snapshot is older than DAYS, "
                        "0 to 3650 (default 7)."),
         QStringLiteral("DAYS")},
        {connectTimeoutName,
         QStringLiteral("Longest wait for the modem's CONNECT after a dial, 1 to 600 (default "
                        "60)."),
         QStringLiteral("SECONDS")},
        {escapeGuardName,
         QStringLiteral("The modem's escape guard time: silence before and after \"+++\", 20 to "
                        "10000 (default 1000, the modems' S12=50)."),
         QStringLiteral("MS")},
        {retriesName,
         QStringLiteral("Rounds of further tries for the nodes that failed, after all the "
                        "others, 0 to 10 (default 1)."),
         QStringLiteral("N")},
        {giveUpAfterName,
         QStringLiteral("Fail a node once this many values in a row had no answer on any try "
                        "(its meter has stopped answering), end its call and go on; 0 to 1000, "
                        "0 never (default 3)."),
         QStringLiteral("N")},
        {nodeBudgetName,
         QStringLiteral("Fail a node that is not read within SECONDS of its dial (or, on a "
                        "direct line, of its start), end its call and go on; 0 to 86400, 0 no "
                        "limit (default 0)."),
         QStringLiteral("SECONDS")},
        {csvName,
         QStringLiteral("Also write CSV files into DIR, one per report kind (parameters.csv, "
                        "clock.csv, current.csv, hourly.csv, daily.csv, monthly.csv), appended, "
                        "with a header row."),
         QStringLiteral("DIR")},
        {jsonName, QStringLiteral("Write one JSON document per node to stdout, one per line.")},
        {jsonFileName, QStringLiteral("Append one JSON document per node to FILE, one per line."),
         QStringLiteral("FILE")},
        {storeName,
         QStringLiteral("Write every node's reading to this readings store: a PostgreSQL URL "
                        "(postgresql://user@host/db; the password from ~/.pgpass or PGPASSWORD, "
                        "never in the URL) or the path of an SQLite file (default "
                        "$XDG_DATA_HOME/vq530/readings.sqlite). A store that fails is logged; "
                        "the reading, its reports and exports go on."),
         QStringLiteral("URL")},
        {noStoreName, QStringLiteral("Write nothing to the readings store.")},
        {traceName,
         QStringLiteral("Append everything that goes over the line to FILE, one JSON object per "
                        "line: time, op, request, try, dir (tx/rx), kind (frame/modem), outcome "
                        "(ok, timeout, short, checksum, echo, dropped, stopped, stale), hex and "
                        "the modem's text. A new FILE is made readable by its owner only; one "
                        "that cannot be written is logged and the reading goes on."),
         QStringLiteral("FILE")},
    };
}

// The exit codes and the folder named here are part of what scripts and users rely on, so the text
// has to change together with the behaviour it describes.
QString vq530readDescription() {
    return QStringLiteral(
        "Reads VQ530-4 flow meters without a window: over a direct line, or by calling the "
        "nodes of the node file or of a node list one after another over the PC's GSM modem. "
        "Writes the same "
        "report files as flowarc (into drive C's vq530_4\\arc\\), every node into the readings "
        "store, and on request CSV and JSON.\n"
        "Every call is ended with the modem's escape and hang-up, also on a failure, SIGINT, "
        "SIGTERM or SIGHUP. The log goes to stderr: a progress line on a terminal, plain lines "
        "otherwise.\n"
        "Exit status: 0 every node was read, 1 some failed (each named in the log) or the run "
        "could not begin (node file, node list, report or CSV folder, modem), 2 usage error.");
}

// Meant to be asked before readPlanFrom, whose `nodes` may be null when this is false: only --node
// and --all-nodes get as far as looking into the directory.
bool wantsNodeFile(const QCommandLineParser& parser) {
    // With --node-list the node file is not read: giving both is a usage error of its own.
    return !parser.isSet(nodeListName) && (parser.isSet(nodeName) || parser.isSet(allNodesName));
}

// Gives the numbers in the order written, without repeats: "3,1-5" becomes 3, 1, 2, 4, 5. One bad
// part spoils the whole list, so that a typing error never leads to calling just some of the
// nodes. It knows the limit 255 but not how many nodes the file holds; fillTargets checks that.
std::optional<QList<int>> parseNodeList(const QString& text) {
    QList<int> nodes;
    const QStringList parts = text.split(u',');
    for (const QString& raw : parts) {
        const QString part = raw.trimmed();
        // Only the first dash splits. "-5" then has an empty start, "3-" an empty end and "1-2-3"
        // the end "2-3", none of which is a number, so all three are refused.
        const qsizetype dash = part.indexOf(u'-');
        bool firstOk = false;
        bool lastOk = false;
        const int first = (dash < 0 ? part : part.left(dash)).trimmed().toInt(&firstOk);
        const int last = dash < 0 ? first : part.mid(dash + 1).trimmed().toInt(&lastOk);
        // For a single number last equals first, so the one test against lastNode covers both
        // forms. A backward range such as "5-3" is refused rather than turned round. Empty parts,
        // as in "3,,4", fail on firstOk.
        if (!firstOk || (dash >= 0 && !lastOk) || first < 1 || last > lastNode || first > last)
            return std::nullopt;
        for (int node = first; node <= last; ++node)
            if (!nodes.contains(node))
                nodes << node;
    }
    return nodes;
}

// Today's date comes in as an argument, and the default dates and the name of the shared night
// both follow from it, so a run that passes midnight keeps one set of dates. On failure the result
// is empty and `error`, when given, holds the first message; it should come in empty, because a
// text already there is kept.
std::optional<ReadPlan> readPlanFrom(const QCommandLineParser& parser, QDate today,
                                     const gsm::NodeDirectory* nodes, QString* error) {
    PlanBuilder builder(parser, error);
    ReadPlan plan;
    const bool byDevice = parser.isSet(deviceName);
    const bool byTcp = parser.isSet(tcpName);
    // Tested before the lines are read, so that the message speaks of the clash and not of some
    // detail of the port.
    if (byTcp && (parser.isSet(portName) || byDevice)) {
        builder.fail(QStringLiteral("Give either --tcp or --port/--device, not both."));
        return std::nullopt;
    }
    if (!parser.isSet(portName) && !byDevice && !byTcp) {
        builder.fail(QStringLiteral("--port or --device is required: the COM port or the device "
                                    "of the line or modem (or --tcp for a meter on the network)."));
        return std::nullopt;
    }
    // Not checked at once: the numbers below are read first and everything is tested together. If
    // the ports were at fault, their message stays, being the first.
    auto lines = linesFrom(parser, builder);
    // A meter on the network needs no port; the line's number only stands in the messages.
    if (lines && lines->isEmpty())
        *lines << LineChoice{0, QString(), 9600, 1, {}};
    // The range is only a coarse first check; the lookup in lineSpeeds further down decides.
    const auto speed = builder.number(speedName, 1, 115200, 9600);
    const auto address = builder.number(addressName, 0, 255, 1);
    const auto connectSeconds = builder.number(connectTimeoutName, 1, 600, 60);
    const auto guardMs = builder.number(escapeGuardName, 20, 10000, 1000);
    const auto retries = builder.number(retriesName, 0, 10, 1);
    const auto giveUpAfter = builder.number(giveUpAfterName, 0, 1000, 3);
    const auto budgetSeconds = builder.number(nodeBudgetName, 0, 86400, 0);
    const auto hourlyDepth = builder.number(hourlyDepthName, 1, 62, 7);
    const auto parametersAge = builder.number(parametersAgeName, 0, 3650, 7);
    const auto maxDrift = builder.number(maxDriftName, 0, 100000000, 300);
    // From here on each optional above holds a value and may be dereferenced.
    if (!lines || !speed || !address || !connectSeconds || !guardMs || !retries || !giveUpAfter ||
        !budgetSeconds || !hourlyDepth || !parametersAge || !maxDrift)
        return std::nullopt;
    plan.hourlyDepth = *hourlyDepth;
    plan.parametersMaxAgeDays = *parametersAge;
    if (std::find(lineSpeeds.begin(), lineSpeeds.end(), static_cast<std::uint32_t>(*speed)) ==
        lineSpeeds.end()) {
        builder.fail(QStringLiteral("--speed %1 is not one of the line speeds.").arg(*speed));
        return std::nullopt;
    }
    // Every line gets the same speed and address. All of them go into otherModems for the moment,
    // the first included, so that the group options can search a single list; there is at least
    // one, which takeFirst below depends on.
    for (LineChoice line : *lines) {
        line.speed = static_cast<std::uint32_t>(*speed);
        line.address = static_cast<std::uint8_t>(*address);
        plan.otherModems << line;
    }
    // Must run before the first line is taken out of the list, or a group naming that line's port
    // would be told that it is not one of --port's.
    if (!applyModemGroupOptions(parser, plan.otherModems, builder))
        return std::nullopt;
    // Kept apart from the groups on the lines, so that a plan tells "no grouping asked for" from a
    // line that merely belongs to no group.
    plan.modemGroups = parser.isSet(modemGroupName);
    // The first line is the one every run has; the others are further modems.
    plan.line = plan.otherModems.takeFirst();
    plan.connectTimeout = std::chrono::seconds(*connectSeconds);
    plan.escapeGuard = std::chrono::milliseconds(*guardMs);
    plan.retries = *retries;
    plan.giveUpAfter = *giveUpAfter;
    plan.nodeBudget = std::chrono::seconds(*budgetSeconds);

    // Supplies both the default reads and the default dates. It has to come first, since
    // applyReadList takes the dates over from it and the date options below fall back on them.
    plan.choice = nightlyChoice(today);
    if (parser.isSet(readName) && !applyReadList(parser.value(readName), plan.choice, builder))
        return std::nullopt;
    // Set after applyReadList, which puts a fresh choice in place of the old one and would drop
    // the value.
    plan.choice.maxClockDriftSeconds = *maxDrift;
    // A reference, not a copy: it sees the dates and the clock flag that are written to
    // plan.choice further down, so the place of each test on it matters.
    const ReadChoice& c = plan.choice;
    // Only a report that will be read has its date option parsed and its year checked; for the
    // others the default date passes through unchanged.
    const auto hourlyDay = c.hourly ? builder.date(hourlyDayName, false, c.hourlyDay) : c.hourlyDay;
    const auto dailyMonth =
        c.daily ? builder.date(dailyMonthName, true, c.dailyMonth) : c.dailyMonth;
    const auto monthlyMonth =
        c.monthly ? builder.date(monthlyMonthName, true, c.monthlyMonth) : c.monthlyMonth;
    if (!hourlyDay || !dailyMonth || !monthlyMonth)
        return std::nullopt;
    plan.choice.hourlyDay = *hourlyDay;
    plan.choice.dailyMonth = *dailyMonth;
    plan.choice.monthlyMonth = *monthlyMonth;
    // This month passes the year check in date, yet the report also needs the end of the month
    // before, which falls in a year that cannot be addressed. January is the only month affected:
    // February 2000 starts from January 2000.
    if (c.daily && dailyMonth->year() == meterlink::firstCodableYear && dailyMonth->month() == 1) {
        builder.fail(QStringLiteral("The daily report of January 2000 needs the integrators of "
                                    "December 1999, which the meter cannot address."));
        return std::nullopt;
    }

    // Comes after the lines and the dates, so mistakes in those are reported before any in the
    // choice of nodes.
    if (!fillTargets(parser, nodes, plan, builder))
        return std::nullopt;
    // A direct line or a TCP address gives one meter to read, so further lines would have nothing
    // to do. viaModem is known only after fillTargets, hence the check here and not beside the
    // ports.
    if (!plan.otherModems.isEmpty() && !plan.viaModem) {
        builder.fail(QStringLiteral("Several lines are for modems: give the nodes to call "
                                    "(--node, --all-nodes or --node-list)."));
        return std::nullopt;
    }
    // value() gives an empty text for an option that was not given, so an empty folder or file
    // name in the plan means that this output is off. JSON to stdout and JSON to a file are
    // independent and may both be on.
    plan.csvFolder = parser.value(csvName);
    plan.jsonToStdout = parser.isSet(jsonName);
    plan.jsonFile = parser.value(jsonFileName);
    plan.traceFile = parser.value(traceName);
    // An empty name would otherwise switch the trace off without a word, although it was asked
    // for.
    if (parser.isSet(traceName) && plan.traceFile.isEmpty()) {
        builder.fail(QStringLiteral("--trace needs the name of a file."));
        return std::nullopt;
    }
    if (parser.isSet(storeName) && parser.isSet(noStoreName)) {
        builder.fail(QStringLiteral("Give either --store or --no-store, not both."));
        return std::nullopt;
    }
    // The store is on unless refused. An empty storeUrl stands for the default store, as no
    // --store was given.
    plan.store = !parser.isSet(noStoreName);
    plan.storeUrl = parser.value(storeName);
    // What the store lacks is read of the nightly set only; days and months asked for by name
    // are read as asked.
    const bool nightlySet = c.parameters && c.clock && !c.current && c.hourly && c.daily &&
                            c.monthly && !parser.isSet(hourlyDayName) &&
                            !parser.isSet(dailyMonthName) && !parser.isSet(monthlyMonthName);
    // Uses the clock flag as it was asked for, before the lines below may turn it on. "--read
    // parameters,hourly,daily,monthly" is therefore not the nightly set here and is read in full,
    // and so is "--read all", because of its current values.
    plan.readMissing = plan.store && nightlySet && !parser.isSet(fullName);
    // Without the meter's clock, the store could not tell a period the meter has ended from
    // one it has not, and would keep the latter as final: with a store, an archive is never
    // read without the clock.
    if (plan.store && (c.hourly || c.daily || c.monthly))
        plan.choice.clock = true;
    // Parsed here only to have a malformed URL refused as a usage error with the parser's own
    // reason; the plan keeps the text and not the parsed location.
    if (parser.isSet(storeName)) {
        QString problem;
        if (!store::parseStoreLocation(plan.storeUrl, &problem)) {
            builder.fail(problem);
            return std::nullopt;
        }
    }
    // Comes last because it depends on the store, the targets and the final choice, the clock
    // added above included.
    if (parser.isSet(shareNightName)) {
        const auto location = store::parseStoreLocation(plan.storeUrl, nullptr);
        // The location is parsed again, this time also when --store is absent, and without asking
        // for a reason: whatever is not a PostgreSQL store gets the one message below.
        if (!plan.store || !location ||
            location->engine != store::StoreLocation::Engine::Postgres) {
            builder.fail(QStringLiteral("--share-night needs a PostgreSQL --store, where the "
                                        "hosts meet."));
            return std::nullopt;
        }
        // Lets through nodes called over modems and a meter named by --tcp; what is refused is the
        // direct line. value(0) gives an empty target when the list is empty, which does no harm,
        // as that happens only with viaModem set.
        if (!plan.viaModem && plan.targets.value(0).tcpHost.isEmpty()) {
            builder.fail(QStringLiteral("--share-night shares nodes: give them (--node, "
                                        "--all-nodes or --node-list)."));
            return std::nullopt;
        }
        // A node marked done stands for its night's reports: a run that reads less, or other
        // dates, would have the nightly run of every host pass it by, its night never read.
        if (const QString other = notTheNightlySet(parser, plan.choice); !other.isEmpty()) {
            builder.fail(QStringLiteral("--share-night shares the nightly set, and %1 reads "
                                        "something else: it would mark the night's nodes read "
                                        "in the store, and the nightly run of every host would "
                                        "leave their reports of the night unread. Run it "
                                        "without --share-night.")
                             .arg(other));
            return std::nullopt;
        }
        // The night is named by the date the run was given, such as "2024-05-02", not by the day
        // whose reports are read. Hosts share a night only if they pass the same date, so runs
        // started on either side of midnight name two different nights.
        plan.shareNight = true;
        plan.night = today.toString(Qt::ISODate);
    }
    return plan;
}

} // namespace vq530read
