/*
 * Ties each command step of the window to its field, button, click handler and starting command in
 * one constant table. The rows hold member pointers, so a row names a control before any window
 * exists. createControls fills those members from the rows, connectHandlers wires the buttons and
 * runAllSteps gathers a column's commands. A column's rows must stay in step order, because a run
 * sends its commands in table order and counts its position by step number.
 */
#include "modemprep/form1_steps.h"

// STEP(false, 1, Edit3, "AT&F", Button2) gives &TForm1::Edit3 with "Edit3", and &TForm1::Button2
// with "Button2" and &TForm1::Button2Click, so member, object name and handler cannot drift apart.
#define STEP(meter, k, edit, command, button)                                                      \
    StepRow {                                                                                      \
        meter, k, &TForm1::edit, #edit, command, &TForm1::button, #button, &TForm1::button##Click  \
    }

const std::array<StepRow, 22>& stepRows() {
    static const std::array<StepRow, 22> rows{
        STEP(false, 1, Edit3, "AT&F", Button2),
        STEP(false, 2, Edit4, "ATL1", Button3),
        STEP(false, 3, Edit5, "ATE0", Button4),
        STEP(false, 4, Edit6, "ATV1", Button5),
        STEP(false, 5, Edit7, "AT&D0", Button6),
        STEP(false, 6, Edit8, "ATX4", Button7),
        STEP(false, 7, Edit9, "ATS7=60", Button8),
        STEP(false, 8, Edit10, "ATS10=90", Button9),
        STEP(false, 9, Edit11, "AT+IPR=9600", Button10),
        STEP(false, 10, Edit12, "AT\\Q3", Button11),
        STEP(false, 11, Edit13, "AT&W", Button12),
        STEP(true, 1, Edit2, "AT&F", Button23),
        STEP(true, 2, Edit14, "AT&D0", Button13),
        STEP(true, 3, Edit15, "ATE0", Button14),
        STEP(true, 4, Edit16, "ATX0", Button15),
        STEP(true, 5, Edit17, "ATS0=2", Button16),
        STEP(true, 6, Edit18, "ATS7=60", Button17),
        STEP(true, 7, Edit19, "AT+IPR=9600", Button18),
        STEP(true, 8, Edit20, "AT\\Q0", Button19),
        STEP(true, 9, Edit21, "ATV0", Button20),
        STEP(true, 10, Edit22, "ATE0", Button21),
        STEP(true, 11, Edit23, "AT&W", Button22),
    };
    return rows;
}

#undef STEP
