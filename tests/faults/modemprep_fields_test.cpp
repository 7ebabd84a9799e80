// Texts a user can type into modemprep's fields (see faults/bad_texts.h).

#include "common/qt_app.h"
#include "faults/bad_texts.h"
#include "faults/outcome.h"
#include "modemprep/form1.h"
#include "modemprep/support.h"
#include "platform/cp1251.h"
#include "tools/vq530sim/simulator.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// modemprep's command fields and port box: every text goes to the modem as its Windows-1251
// bytes (a character without one as "?") and CR, shows in the monitor, and the next step works.
TEST(ModemprepFields, EveryBadTextIsSentAsTypedAndTheNextStepWorks) {
    ensureQtApp();
    QTemporaryDir prefix;
    qputenv("VQ530_PREFIX", QFile::encodeName(prefix.path()));
    vq530sim::Simulator modem{vq530sim::SimulatorOptions{.modemMode = true}};
    modem.linkAsCom(prefix.path().toStdString(), 1);
    const modemtest::ErrorCapture errors;
    TForm1 form;
    form.Timer1->stop(); // the monitor shows only what this test sends
    int cases = 0;
    for (const BadText& bad : badTexts()) {
        SCOPED_TRACE(bad.name);
        // A typed port text chooses no list item: the port in force (1) opens.
        form.ComboBox1->setCurrentIndex(-1);
        form.ComboBox1->setEditText(bad.text);
        form.findChild<QPushButton*>(QStringLiteral("Button24"))->click();
        modem.clearLog();
        form.Edit3->setText(bad.text);
        form.Button2Click();
        form.Edit4->setText(QStringLiteral("AT"));
        form.Button3Click();
        const QByteArray expected = platform::toCp1251(bad.text) + "\rAT\r";
        EXPECT_TRUE(modemtest::pumpUntil([&] {
            return modemtest::toBytes(modem.receivedBytes()) == expected;
        })) << modemtest::toBytes(modem.receivedBytes()).left(80).toStdString();
        EXPECT_TRUE(form.Memo1->toPlainText().contains(QStringLiteral("\nAT")))
            << form.Memo1->toPlainText().right(200).toStdString();
        ++cases;
    }
    EXPECT_TRUE(errors.messages().isEmpty()) << errors.messages().join('\n').toStdString();
    qunsetenv("VQ530_PREFIX");
    reportOutcome("bad text in modemprep's command and port fields",
                  std::to_string(cases) + " cases",
                  "sent as typed in Windows-1251, next step works");
}

} // namespace
