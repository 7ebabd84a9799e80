/*
 * Start on a port whose device is missing must name the port, the missing target and the reason in
 * a status panel, and open no report files.
 */
#include "window_fixture.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

namespace {

class PortProblemE2E : public WindowFixture {};

TEST_F(PortProblemE2E, StartOnAPortWithNoDeviceSaysWhichPortAndWhy) {
    // A dangling link: com5 exists, its target does not.
    ASSERT_TRUE(
        QFile::link(prefix.path() + "/no-such-adapter", prefix.path() + "/dosdevices/com5"));
    c().ComboBox1->setEditText("5");
    c().Button13->click();
    // Called directly rather than waiting for the timer.
    window->Timer1Timer();

    const QString status = c().statusPanels[3]->text();
    EXPECT_TRUE(status.startsWith("COM5")) << status.toStdString();
    EXPECT_TRUE(status.contains("no-such-adapter")) << status.toStdString();
    EXPECT_TRUE(status.contains("устройства нет")) << status.toStdString();
    EXPECT_EQ(window->state.reports.ReportFilesOpen, 0);
    EXPECT_TRUE(c().Button14->isEnabled()); // the connection stands, as after any Start
}

} // namespace
