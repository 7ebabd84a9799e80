#pragma once

#include "flowarc/form1_controls.h"
#include "meter/flow_state.h"
#include "meter/link/serial_line.h"

#include <QDateTime>
#include <QWidget>
#include <functional>

class QCloseEvent;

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

    // The phone field's text as it was when "Соединится" was pressed.
    QString DialText;
    bool connectionStartPending = false;
    // The drop of the current call has been shown; cleared by the next dial.
    bool callDropShown = false;

    meterlink::UartLine uartLine;
    std::function<QDateTime()> pcClock;
    int exchangeDepth = 0;
    // The date picker changed while an operation ran; applied when it has ended.
    bool datePickedDuringOperation = false;
    std::vector<std::pair<QWidget*, bool>> heldCommands;
};
