#pragma once

class QAction;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTabWidget;
class QTextEdit;
class QTimer;
class QToolButton;
class QWidget;

// The controls of the main window, named as the window's handlers know them. The widgets are owned
// by the form they were created on; this struct only points at them.
struct Form1Controls {
    // Frame that holds every visible group.
    QGroupBox* GroupBox16 = nullptr;

    // "Параметры связи": speed, address and port lists, Start and Stop.
    QGroupBox* GroupBox15 = nullptr;
    QLabel* Label43 = nullptr;
    QComboBox* ComboBox10 = nullptr;
    QLabel* Label44 = nullptr;
    QComboBox* ComboBox11 = nullptr;
    QLabel* Label45 = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QCheckBox* CheckBox2 = nullptr;
    QPushButton* Button13 = nullptr;
    QPushButton* Button14 = nullptr;
    QProgressBar* ProgressBar1 = nullptr;
    // Hidden carriers of the status bar texts.
    QLabel* Label49 = nullptr;
    QLabel* Label50 = nullptr;
    QLabel* Label51 = nullptr;
    QLabel* Label52 = nullptr;

    // "Текущие значения": one page per kind of value, page "D" for the meter clock.
    QGroupBox* GroupBox17 = nullptr;
    QPushButton* Button4 = nullptr;
    QPushButton* Button2 = nullptr; // hidden; its click is the connection start
    QTabWidget* PageControl2 = nullptr;
    QWidget* pageGn = nullptr;
    QWidget* pageVn = nullptr;
    QWidget* pageBn = nullptr;
    QWidget* pageTc = nullptr;
    QWidget* pageD = nullptr;
    QGroupBox* groupGn = nullptr;
    QGroupBox* groupVn = nullptr;
    QGroupBox* groupBn = nullptr;
    QGroupBox* groupTc = nullptr;
    QLabel* Label2 = nullptr; // G1 .. G4
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* Label6 = nullptr; // V1 .. V4
    QLabel* Label7 = nullptr;
    QLabel* Label8 = nullptr;
    QLabel* Label9 = nullptr;
    QLabel* Label10 = nullptr; // B1 .. B4
    QLabel* Label11 = nullptr;
    QLabel* Label12 = nullptr;
    QLabel* Label13 = nullptr;
    QLabel* Label42 = nullptr; // Tc
    QGroupBox* GroupBox11 = nullptr;
    QFrame* Shape11 = nullptr;
    QLabel* Label40 = nullptr;
    QLabel* Label41 = nullptr;
    QPushButton* Button6 = nullptr;

    // "Архивы расходомера : " with the day picker.
    QGroupBox* GroupBox14 = nullptr;
    QFrame* Panel4 = nullptr;
    QFrame* Shape13 = nullptr;
    QLabel* Label48 = nullptr;
    QPushButton* Button9 = nullptr;
    QPushButton* Button11 = nullptr;
    QPushButton* Button12 = nullptr;
    QPushButton* Button10 = nullptr; // beyond the right edge of GroupBox14
    QLineEdit* Edit2 = nullptr;      // beyond the right edge of Panel4; holds the report stamp
    QLineEdit* Edit3 = nullptr;      // hidden; holds the start stamp
    QTextEdit* RichEdit2 = nullptr;  // hidden
    QDateEdit* DateTimePicker1 = nullptr;

    // "GSM связь (CSD):".
    QGroupBox* GroupBox13 = nullptr;
    QLabel* Label46 = nullptr;
    QComboBox* ComboBox3 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QPushButton* Button7 = nullptr;
    QPushButton* Button8 = nullptr;
    QLabel* Label47 = nullptr;

    QPushButton* Button15 = nullptr;
    QTextEdit* RichEdit1 = nullptr; // beyond the right edge of GroupBox16

    // Panels 0 to 3 of the status bar, left to right.
    QStatusBar* StatusBar1 = nullptr;
    QLabel* statusPanels[4] = {};
    // Additions of this port, in the bar's context menu: the folder of the report just written,
    // that report in the viewer, and the whole of a status text too long for its panel. The
    // button beside the panels offers the first two; it is hidden until a report is written.
    QAction* openReportFolder = nullptr;
    QAction* openReportInViewer = nullptr;
    QAction* showWholeStatus = nullptr;
    // Also in the bar's context menu: whether everything that goes over the line is recorded
    // in the trace file, for the engineer to send (checkable, remembered between runs).
    QAction* recordExchange = nullptr;
    QToolButton* reportButton = nullptr;

    // Diagnostics, placed right of the client area where the user never sees them.
    QPlainTextEdit* Memo1 = nullptr;
    QPlainTextEdit* Memo2 = nullptr;
    QLabel* Label1 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button3 = nullptr;
    QPushButton* Button5 = nullptr;
    QCheckBox* CheckBox1 = nullptr;

    // Repeating and stopped; the handlers that start them stop the one-shot ones themselves.
    QTimer* Timer1 = nullptr; // status tick, 200 ms
    QTimer* Timer2 = nullptr; // connection start after a dial, 35000 ms
    QTimer* Timer3 = nullptr; // hang-up after the escape, 5000 ms
};

// Builds every control of the main window as a descendant of `form`, in its start-up state, and
// sizes and titles the form itself. Connects no signals.
void createForm1Controls(QWidget* form, Form1Controls& c);
