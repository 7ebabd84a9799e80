#pragma once

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <optional>

namespace vq530read {

// What is read from every meter, after the connection start that opens its report files.
struct ReadChoice {
    bool parameters = false; // the parameter report ("_par.txt")
    bool clock = false;      // the meter's clock
    bool current = false;    // the current values: flow rates and totals
    bool hourly = false;     // the hourly report of hourlyDay ("_chas.txt")
    bool daily = false;      // the daily report of dailyMonth ("_sut.txt")
    bool monthly = false;    // the monthly report of monthlyMonth ("_mes.txt")
    QDate hourlyDay;
    QDate dailyMonth;   // any day of the month
    QDate monthlyMonth; // any day of the month
    // A meter's clock further than this from the PC's is warned about.
    qint64 maxClockDriftSeconds = 5 * 60;
};

// The nightly set for a run on `today`: the parameters, the clock, yesterday's hourly report,
// the daily report of yesterday's month (so a run on the 1st gets the whole month that has
// just ended) and the monthly report of the month before that.
ReadChoice nightlyChoice(QDate today);

// A metering node to read: a number of the node file and its entries, a row of a node list,
// or the direct line.
struct ReadTarget {
    int node = 0;  // 1..255 of the node file, the row of a node list; 0 for the direct line
    QString name;  // the node's name entry
    QString phone; // the node's phone entry: the modem's whole dial command
    // The meter's address behind this node; none: the line's address (--address).
    std::optional<std::uint8_t> address = std::nullopt;
    // A meter reached over TCP instead of a call (a converter or a GPRS modem in transparent
    // mode): connected to directly, no modem involved. Empty host: none.
    QString tcpHost = QString();
    std::uint16_t tcpPort = 0;
    // The node list's modem group: only the modems of that group (--modem-group) call it; empty:
    // any modem.
    QString group = QString();
    // Why this node cannot be called (a node list's row it cannot use, with its file and line);
    // empty: it can. Such a node fails without a call and is named in the log.
    QString fault = QString();
};

struct LineChoice {
    std::uint8_t port = 0;      // COM number, mapped as the programs map it
    QString device;             // a device path given instead of the mapping; empty: none
    std::uint32_t speed = 9600; // one of the window's speeds
    std::uint8_t address = 1;
    QStringList groups; // the modem groups of a modem (--modem-group); a node of one of them
                        // is called over it, a node of another group is not
};

// Everything a run needs, decided before anything is sent.
struct ReadPlan {
    LineChoice line;
    // The lines of further modems of the PC, read at the same time as `line`, one call each;
    // speed and meter address as `line`'s.
    QList<LineChoice> otherModems;
    // Whether --modem-group gave groups: only then does a node's group choose its modems.
    bool modemGroups = false;
    bool viaModem = false;
    QList<ReadTarget> targets;
    // The node list (--node-list) that gives the targets once it is read; empty: none.
    QString nodeListFile;
    // The targets are the nodes of the readings store's node table (--store-nodes).
    bool nodesFromStore = false;
    // Warnings about the nodes found while planning (e.g. node file entries not taken), logged
    // before the first call.
    QStringList notices;
    ReadChoice choice;
    int retries = 1; // further rounds for the nodes that failed, after all the others
    // A node whose meter has stopped answering fails once this many requests in a row have
    // failed on every try (0: never), or once its time budget has run out (dial included;
    // zero: none). Its call is ended and the next node called.
    int giveUpAfter = 3;
    std::chrono::milliseconds nodeBudget{0};
    std::chrono::milliseconds connectTimeout{60000};
    std::chrono::milliseconds escapeGuard{1000};
    // How long the PC's modem may take to answer "AT" before the first dial; a modem that does
    // not answer ends the run before any node is called.
    std::chrono::milliseconds modemCheckWait{2000};
    QString csvFolder; // empty: no CSV
    bool jsonToStdout = false;
    QString jsonFile;  // empty: none
    QString traceFile; // every frame and modem line, as JSON lines; empty: none
    bool store = true; // write every node to the readings store
    // Share the night's nodes with readers on other hosts over the PostgreSQL store: each node
    // is called by one of them. `night` names the night (the PC's date at the start).
    bool shareNight = false;
    QString night;
    QString storeUrl; // empty: the default SQLite file
    // Read of each meter only what the store lacks (a nightly set with a store, without
    // --full): hourly reports up to hourlyDepth days back, parameters older than
    // parametersMaxAgeDays.
    bool readMissing = false;
    int hourlyDepth = 7;
    int parametersMaxAgeDays = 7;
};

} // namespace vq530read
