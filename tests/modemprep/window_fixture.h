#pragma once

#include "modemprep/form1.h"
#include "support.h"
#include "tools/vq530sim/simulator.h"

#include <QComboBox>
#include <QFile>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

namespace modemtest {

// The window, shown, against a simulated GSM modem on a pseudo-terminal linked as COM1, with
// the errors it would show collected. The poll timer is stopped: the tests poll at the moments
// that matter.
class ModemWindowFixture : public ::testing::Test {
protected:
    explicit ModemWindowFixture(vq530sim::SimulatorOptions options = {.modemMode = true})
        : modem(options) {
        qputenv("VQ530_PREFIX", QFile::encodeName(prefix.path()));
        modem.linkAsCom(prefix.path().toStdString(), 1);
        form = std::make_unique<TForm1>();
        form->show();
        form->Timer1->stop();
    }
    ~ModemWindowFixture() override {
        form.reset();
        qunsetenv("VQ530_PREFIX");
    }

    void click(const char* buttonName) {
        auto* button = form->findChild<QPushButton*>(QString::fromLatin1(buttonName));
        ASSERT_NE(button, nullptr) << buttonName;
        button->click();
    }

    void chooseItem(int index) { form->ComboBox1->setCurrentIndex(index); }

    QByteArray line() const { return toBytes(modem.receivedBytes()); }
    // Waits for `expected` bytes to be on the line and a little longer, so that a byte too
    // many would be seen too.
    QByteArray lineAfter(qsizetype expected) {
        pumpUntil([&] { return line().size() >= expected; });
        pumpFor(30);
        return line();
    }
    QString monitor() const { return form->Memo1->toPlainText(); }

    QTemporaryDir prefix;
    vq530sim::Simulator modem;
    ErrorCapture errors;
    std::unique_ptr<TForm1> form;
};

} // namespace modemtest
