#include "modemprep/options.h"

QList<QCommandLineOption> modemprepOptions() {
    // The port and the commands are chosen in the window.
    return {};
}

QString modemprepDescription() {
    return QStringLiteral(
        "Prepares the two GSM modems of a data call to a VQ530-4 flow meter: opens a COM\n"
        "port and sends two editable sequences of AT commands step by step, showing what\n"
        "the modem answers.");
}
