#pragma once

#include "modemprep/form1.h"

#include <array>

// The 22 command steps of the window: which field and button make each step, where they sit
// and the command the field starts with.
struct StepRow {
    bool meterModem; // false: the PC's modem column, true: the meter's modem column
    int step;        // 1 to 11, top to bottom
    QLineEdit* TForm1::*field;
    const char* fieldName;
    const char* defaultCommand;
    QPushButton* TForm1::*button;
    const char* buttonName;
    void (TForm1::*click)();
};

const std::array<StepRow, 22>& stepRows();
