#pragma once

#include <QDeadlineTimer>
#include <QMargins>
#include <QStringList>
#include <QWidget>
#include <array>
#include <optional>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;
class TMSComm;

// The one window of the modem setup tool: a port box with "Открыть", two columns of eleven
// command steps (the PC's modem and the meter's modem) and the monitor of what the modem
// answers. Controls and handlers carry the names the window's documentation uses.
class TForm1 : public QWidget {
    Q_OBJECT
public:
    explicit TForm1(QWidget* parent = nullptr);
    ~TForm1() override;

    QLabel* Label45 = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QPushButton* Button24 = nullptr;
    QLabel* Label3 = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QPlainTextEdit* Memo2 = nullptr;

    // The PC's modem: steps 1 to 11 are Edit3..Edit13 with Button2..Button12.
    QGroupBox* GroupBox1 = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* Edit3 = nullptr;
    QLineEdit* Edit4 = nullptr;
    QLineEdit* Edit5 = nullptr;
    QLineEdit* Edit6 = nullptr;
    QLineEdit* Edit7 = nullptr;
    QLineEdit* Edit8 = nullptr;
    QLineEdit* Edit9 = nullptr;
    QLineEdit* Edit10 = nullptr;
    QLineEdit* Edit11 = nullptr;
    QLineEdit* Edit12 = nullptr;
    QLineEdit* Edit13 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button3 = nullptr;
    QPushButton* Button4 = nullptr;
    QPushButton* Button5 = nullptr;
    QPushButton* Button6 = nullptr;
    QPushButton* Button7 = nullptr;
    QPushButton* Button8 = nullptr;
    QPushButton* Button9 = nullptr;
    QPushButton* Button10 = nullptr;
    QPushButton* Button11 = nullptr;
    QPushButton* Button12 = nullptr;

    // The meter's modem: step 1 is Edit2 with Button23, steps 2 to 11 are Edit14..Edit23 with
    // Button13..Button22.
    QGroupBox* GroupBox2 = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QLineEdit* Edit14 = nullptr;
    QLineEdit* Edit15 = nullptr;
    QLineEdit* Edit16 = nullptr;
    QLineEdit* Edit17 = nullptr;
    QLineEdit* Edit18 = nullptr;
    QLineEdit* Edit19 = nullptr;
    QLineEdit* Edit20 = nullptr;
    QLineEdit* Edit21 = nullptr;
    QLineEdit* Edit22 = nullptr;
    QLineEdit* Edit23 = nullptr;
    QPushButton* Button23 = nullptr;
    QPushButton* Button13 = nullptr;
    QPushButton* Button14 = nullptr;
    QPushButton* Button15 = nullptr;
    QPushButton* Button16 = nullptr;
    QPushButton* Button17 = nullptr;
    QPushButton* Button18 = nullptr;
    QPushButton* Button19 = nullptr;
    QPushButton* Button20 = nullptr;
    QPushButton* Button21 = nullptr;
    QPushButton* Button22 = nullptr;

    // "Все шаги" of each column, above its "Шаг 1".
    QPushButton* Button25 = nullptr; // the PC's modem
    QPushButton* Button26 = nullptr; // the meter's modem

    TMSComm* MSComm1 = nullptr;
    QTimer* Timer1 = nullptr;

    // How long a step of "Все шаги" waits for the modem's final answer.
    int allStepsAnswerWaitMs = 5000;

    // "Открыть": sets the port up from the list selection and opens it.
    void Button24Click();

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
    void Button16Click();
    void Button17Click();
    void Button18Click();
    void Button19Click();
    void Button20Click();
    void Button21Click();
    void Button22Click();
    void Button23Click();

    // "Все шаги": the column's remaining steps one after another. Each step is sent like a
    // step button's, the modem's answer goes to the monitor as one entry, and the next step
    // follows once the answer ends in OK ("0" after ATV0). The run stops at any other final
    // answer, or when none has come within allStepsAnswerWaitMs; that step is then the next one
    // to run. The remaining steps are those after the last step of the column that was sent,
    // by its button or by a run that had it answered OK; after step 11 a run starts again at
    // step 1.
    // While it runs, the buttons that send or reopen the port are disabled, the poll leaves
    // the answers to the run, and the window stays live; a lost line or a closed window ends
    // it. The commands are taken from the fields when the button is pressed.
    void Button25Click();
    void Button26Click();
    bool allStepsRunning() const { return run.has_value(); }

    // One step: the field's text and CR go to the port, then the text to the monitor. When the
    // port refuses the text the step ends there and the monitor stays as it was.
    void SendStep(QLineEdit* field);

    // The reply poll: whatever the modem sent since the last tick becomes one monitor entry.
    void Timer1Timer();

protected:
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    struct AllStepsRun {
        int column;           // 0: the PC's modem, 1: the meter's modem
        QStringList commands; // the column's fields as they were when the run began
        int step;             // 0 to 10: the step whose answer is awaited
        QString answer;       // what the modem has sent since that step went out
        QDeadlineTimer deadline;
        QList<QPushButton*> heldBack; // disabled for the run, enabled again after it
    };

    void createControls();
    void connectHandlers();
    void keepOuterSize();
    void restorePort();

    void runAllSteps(int column);
    void sendRunStep();
    void checkRunAnswer();
    void endRun();

    QMargins fittedFrame;
    // Per column, the step (0 to 11) after the last one sent and not refused.
    std::array<int, 2> nextStep{0, 0};
    std::optional<AllStepsRun> run;
    QTimer* runPoll = nullptr;
};
