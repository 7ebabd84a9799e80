// The main window with the fonts of this desktop: no caption cut, no label under a control,
// and room in the status bar for five-digit counters.

#include "common/caption_fit.h"
#include "common/qt_app.h"
#include "flowarc/form1_controls.h"
#include "flowarc/tform1.h"

#include <QApplication>
#include <QStatusBar>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class MainWindowCaptions : public testing::Test {
protected:
    static void SetUpTestSuite() { ensureQtApp(); }
    void SetUp() override {
        ASSERT_TRUE(prefix.isValid());
        qputenv("VQ530_PREFIX", prefix.path().toUtf8());
        form = std::make_unique<TForm1>();
        form->show();
        form->grab(); // lays out and paints every control, as on the screen
    }
    void TearDown() override {
        form.reset();
        qunsetenv("VQ530_PREFIX");
    }

    QTemporaryDir prefix;
    std::unique_ptr<TForm1> form;
};

TEST_F(MainWindowCaptions, EveryCaptionFitsItsControl) {
    const QStringList problems = caption_fit::problems(form.get());
    EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();
}

TEST_F(MainWindowCaptions, StatusBarHoldsFiveDigitCounters) {
    const QStringList texts = {
        QStringLiteral("№ запроса=23456"), QStringLiteral("Кол.таймаутов=23456"),
        QStringLiteral("Кол.ошибок=23456"), QStringLiteral("Считывание суточных архивов")};
    auto* bar = form->findChild<QStatusBar*>(QStringLiteral("StatusBar1"));
    ASSERT_NE(bar, nullptr);
    for (int i = 0; i < texts.size(); ++i) {
        auto* panel = bar->findChild<QLabel*>(QStringLiteral("StatusPanel%1").arg(i));
        ASSERT_NE(panel, nullptr) << i;
        panel->setText(texts[i]);
    }
    form->grab();
    const QStringList problems = caption_fit::problems(form.get());
    EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();
}

} // namespace
