// The progress bar's groove painted from a kept picture: the same pixels as painting it in
// place at every step, with the groove itself rasterised only when its look can have changed.

#include "common/qt_app.h"
#include "flowarc/widgets/cached_groove_style.h"

#include <QApplication>
#include <QImage>
#include <QLinearGradient>
#include <QProgressBar>
#include <QStyleFactory>
#include <gtest/gtest.h>
#include <memory>

namespace {

// The application's style, counting how often it is asked to rasterise a groove.
class GrooveCounter final : public QProxyStyle {
public:
    GrooveCounter() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        if (element == CE_ProgressBarGroove)
            ++grooves;
        QProxyStyle::drawControl(element, option, painter, widget);
    }
    mutable int grooves = 0;
};

class CachedGroove : public testing::Test {
protected:
    static void SetUpTestSuite() { ensureQtApp(); }

    // Two bars as the window has them: one painting in place, one through the kept groove.
    void SetUp() override {
        plainStyle.reset(QStyleFactory::create(QApplication::style()->name()));
        counter = new GrooveCounter;
        cachedStyle = std::make_unique<CachedGrooveStyle>(counter);
        for (QProgressBar* bar : {&plain, &cached}) {
            bar->resize(329, 17);
            bar->setRange(0, 100);
            bar->setTextVisible(false);
            bar->setAutoFillBackground(true);
        }
        plain.setStyle(plainStyle.get());
        cached.setStyle(cachedStyle.get());
    }

    void setBoth(int value) {
        plain.setValue(value);
        cached.setValue(value);
    }

    std::unique_ptr<QStyle> plainStyle;
    GrooveCounter* counter = nullptr; // owned by cachedStyle
    std::unique_ptr<CachedGrooveStyle> cachedStyle;
    QProgressBar plain;
    QProgressBar cached;
};

TEST_F(CachedGroove, EveryStepHasThePixelsOfPaintingInPlace) {
    const int steps[] = {0, 1, 4, 37, 50, 96, 99, 100};
    for (const bool enabled : {true, false}) {
        plain.setEnabled(enabled);
        cached.setEnabled(enabled);
        for (const int value : steps) {
            setBoth(value);
            EXPECT_EQ(cached.grab().toImage(), plain.grab().toImage())
                << "value " << value << (enabled ? ", enabled" : ", disabled");
        }
    }
    // One picture per state, not one groove per step.
    EXPECT_EQ(counter->grooves, 2);
}

TEST_F(CachedGroove, NewPaletteOrSizeMakesANewPicture) {
    setBoth(40);
    EXPECT_EQ(cached.grab().toImage(), plain.grab().toImage());

    QPalette yellow = plain.palette();
    yellow.setColor(QPalette::Window, QColor(0xff, 0xff, 0xe1));
    yellow.setColor(QPalette::Base, QColor(0xe0, 0xff, 0xe0));
    plain.setPalette(yellow);
    cached.setPalette(yellow);
    EXPECT_EQ(cached.grab().toImage(), plain.grab().toImage()) << "after the palette changed";

    plain.resize(200, 23);
    cached.resize(200, 23);
    EXPECT_EQ(cached.grab().toImage(), plain.grab().toImage()) << "after the size changed";
    EXPECT_EQ(counter->grooves, 3);
}

TEST_F(CachedGroove, WithoutAnOpaqueSolidBackgroundPaintsInPlace) {
    // A gradient behind the groove cannot be kept in one picture of a solid fill.
    QLinearGradient ramp(0, 0, 329, 0);
    ramp.setColorAt(0, Qt::white);
    ramp.setColorAt(1, Qt::darkBlue);
    QPalette gradient = plain.palette();
    gradient.setBrush(QPalette::Window, QBrush(ramp));
    plain.setPalette(gradient);
    cached.setPalette(gradient);
    for (const int value : {10, 70}) {
        setBoth(value);
        EXPECT_EQ(cached.grab().toImage(), plain.grab().toImage()) << "value " << value;
    }
    EXPECT_EQ(counter->grooves, 2);

    // Without a background of its own the bar shows whatever lies behind it.
    plain.setAutoFillBackground(false);
    cached.setAutoFillBackground(false);
    cached.grab();
    EXPECT_EQ(counter->grooves, 3);
}

} // namespace
