#include "flowarc/options.h"

QList<QCommandLineOption> flowarcOptions() {
    // Everything is chosen in the window: port, speed, address, day and node.
    return {};
}

QString flowarcDescription() {
    return QStringLiteral(
        "Reads a VQ530-4 flow meter over RS-232, directly or through a GSM data call: its\n"
        "clock, its current values, its configuration and its hourly, daily and monthly\n"
        "archives, written as text reports into c:\\vq530_4\\arc\\ of the prefix below.");
}
