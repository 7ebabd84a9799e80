#pragma once

#include "flowarc/form1_controls.h"
#include "flowarc/meter_date_check.h"
#include "flowarc/remembered_link.h"
#include "flowarc/window_store.h"
#include "meter/archives/selected_date.h"
#include "meter/flow_state.h"
#include "meter/gsm/node_directory.h"
#include "meter/link/frame_trace.h"
#include "meter/link/serial_line.h"

#include <QDateTime>
#include <QSize>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QCloseEvent;
class QFile;

// The main window of flowarc. Its handlers carry the work, step by step; the tables they work
// on live in `state` for the life of the program.
class TForm1 : public QWidget {
    Q_OBJECT

public:
    // `line` is the serial library (the real one by default); `clock` the PC's local clock.
    explicit TForm1(meterlink::SerialLine* line = nullptr, std::function<QDateTime()> clock = {},
                    QWidget* parent = nullptr);
    ~TForm1() override;

    Form1Controls c;
    FlowState state;
    // The picker's date, split as the archive operations split it at their start; each of them
    // takes the picker's date as it stands when its button is pressed.
    archives::SelectedDate selected;
    // The node file's names and phone entries, for the node list and the call.
    gsm::NodeDirectory NodeDirectory;

    void FormCreate();
    void FormClose();
    void Button1Click() {}
    void Button2Click();
    void Button3Click();
    void Button4Click();
    void Button5Click();
    void Button6Click();
    void Button7Click();
    void Button8Click();
    void Button9Click();
    void Button10Click();
    void Button11Click();
    void Button12Click();
    void Button13Click();
    void Button14Click();
    void Button15Click();
    void Timer1Timer();
    void Timer2Timer();
    void Timer3Timer();
    void ComboBox3Change();
    void DateTimePicker1Change();

    // True while an operation talks to the meter; the meter commands are held back meanwhile.
    bool exchangeRunning() const { return exchangeDepth > 0; }

    // Asks the user a yes/no question (in a box by default); true for yes. Tests answer it.
    std::function<bool(const QString& question)> confirm;

    // The text of the last status panel: the activity text, followed by the report file's path
    // right after a report has been written.
    QString activityText() const;
    // The report file written last in this connection; empty before the first.
    const QString& latestReportFile() const { return latestReportPath; }
    // Records everything that goes over the line in the trace file of the settings, or stops
    // recording; `remember` keeps the choice for the next run. A trace that cannot be opened
    // is one line on stderr and leaves recording off.
    void recordExchange(bool on, bool remember);
    bool recordingExchange() const { return state.link.trace != nullptr; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void connectHandlers();
    // Runs one operation that talks to the meter: the window's meter commands are disabled
    // while it runs and restored afterwards; a platform failure ends it in the error box; a
    // closing window or Stop ends it after the current try.
    void runMeterOperation(const std::function<void()>& operation);
    void holdMeterCommands(bool hold);
    void operationEnded();
    OperationView operationView();
    void setStatusText(const QString& text);
    void appendMemoLine(const QString& line);

    void LoadNodeDirectory();
    // Says in the status bar, and on stderr, why the connection's port would not open.
    void reportPortProblem(std::uint8_t port);
    // The connection start that the call's timer asked for while another operation ran.
    void runPendingConnectionStart();

    // One report command: says so and reads nothing when its file is not open, asks before
    // reading a period the meter's clock has not reached, then runs `report` for the picked day
    // and names the file it wrote.
    void runReport(params::ReportFileIndex file, std::optional<flowarc::ReportPeriod> period,
                   const std::function<void(QDate picked)>& report);
    bool reportFileReady(params::ReportFileIndex file);
    bool periodConfirmed(flowarc::ReportPeriod period, QDate picked);
    // Shows the activity text in the last status panel at once, with the whole text as the
    // panel's tooltip.
    void showActivity();
    // The labels of the clock and the current values back to what they showed at start-up, so
    // that a failed Start leaves nothing of the meter read before.
    void clearMeterValues();
    void restoreLinkChoice();
    void openReportFolder();
    void openReportInViewer();
    void showWholeStatus();
    void startTrace();

    // The phone field's text as it was when "Соединится" was pressed.
    QString DialText;
    // The node of the node file that the last dial called: the one chosen in the node box, when
    // the dial text was its phone entry; 0 for a number typed by hand. The readings of the call
    // are that node's, whatever the box shows later.
    int dialledNode = 0;
    bool connectionStartPending = false;
    // Stop came while the hang-up was still due: the port is closed once it has been sent.
    bool closeAfterHangUp = false;
    // The drop of the current call has been shown; cleared by the next dial.
    bool callDropShown = false;

    meterlink::UartLine uartLine;
    std::function<QDateTime()> pcClock;
    int exchangeDepth = 0;
    // The date picker changed while an operation ran; applied when it has ended.
    bool datePickedDuringOperation = false;
    std::vector<std::pair<QWidget*, bool>> heldCommands;

    // The meter's date at the latest answered clock read of this connection.
    std::optional<QDate> meterDate;
    // What the latest clock read said of a meter clock far from the PC's; empty when it said
    // nothing. The current values read the clock last and must not hide it behind their own
    // status text.
    QString clockDriftWarning;
    // The records of the running operation, for the readings store.
    flowarc::WindowStore readingsStore;
    void storeReadings();
    // The meter whose connection start opened the report files, and their name stem: a later
    // read that loses the serial number parameter does not move the readings to another meter.
    std::optional<double> connectionSerial;
    QString connectionStamp;
    // What Start took, when it opened the port at a listed speed; remembered once the
    // connection start has opened the report files over it.
    std::optional<flowarc::LinkChoice> startedChoice;
    QString latestReportPath;
    // The activity text is the one the last report left: the status names its file.
    bool statusNamesReport = false;
    // The trace lives as long as the window, so that an operation running while recording is
    // switched off still finds it; only its file is opened and closed. The file is declared
    // first: the trace's last line is written before the file closes.
    std::unique_ptr<QFile> traceFile;
    meterlink::FrameTrace windowTrace;
    struct FirstRunText {
        QLabel* label;
        QString text;
        QSize size;
    };
    std::vector<FirstRunText> firstRunValueTexts;
};
