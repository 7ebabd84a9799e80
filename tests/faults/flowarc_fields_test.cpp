// Texts a user can type into flowarc's connection fields (see faults/bad_texts.h).

#include "archives/fake_meter.h"
#include "common/qt_app.h"
#include "faults/bad_texts.h"
#include "faults/outcome.h"
#include "flowarc/tform1.h"
#include "platform/error_box.h"

#include <QComboBox>
#include <QDir>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace {

// flowarc's connection fields: a text that is no number stops Start with the conversion
// message (cut to a readable length), a speed typed by hand opens no port; either way Stop and
// Start with good values then connect.
class FlowarcFields : public testing::Test {
protected:
    void SetUp() override {
        ensureQtApp();
        ASSERT_TRUE(prefix.isValid());
        qputenv("VQ530_PREFIX", prefix.path().toUtf8());
        ASSERT_TRUE(QDir().mkpath(prefix.path() + "/drive_c/vq530_4/arc"));
        platform::setErrorPresenter([this](QWidget*, const QString& text) { errors << text; });
        window = std::make_unique<TForm1>(&meter);
    }
    void TearDown() override {
        window.reset();
        platform::setErrorPresenter(nullptr);
        qunsetenv("VQ530_PREFIX");
    }
    void chooseGoodValues() {
        window->c.ComboBox10->setCurrentIndex(4);
        window->c.ComboBox11->setCurrentIndex(1);
        window->c.ComboBox1->setCurrentIndex(2);
    }

    QTemporaryDir prefix;
    fakemeter::FakeMeter meter;
    QStringList errors;
    std::unique_ptr<TForm1> window;
};

TEST_F(FlowarcFields, EveryBadTextGivesAClearMessageOrTheFallbackAndStartWorksAfterwards) {
    struct Field {
        const char* name;
        QComboBox* box;
        bool isNumber; // address and port are numbers; the speed is chosen from the list
    };
    const Field fields[] = {{"speed", window->c.ComboBox10, false},
                            {"address", window->c.ComboBox11, true},
                            {"port", window->c.ComboBox1, true}};
    int cases = 0;
    for (const Field& field : fields) {
        for (const BadText& bad : badTexts()) {
            SCOPED_TRACE(std::string(field.name) + ": " + bad.name);
            chooseGoodValues();
            field.box->setEditText(bad.text);
            errors.clear();
            window->c.Memo1->clear();
            const std::size_t sentBefore = meter.sent.size();
            window->c.Button13->click();
            if (field.isNumber) {
                ASSERT_EQ(errors.size(), 1);
                EXPECT_TRUE(errors.front().endsWith(QStringLiteral("is not a valid integer value")))
                    << errors.front().toStdString();
                EXPECT_LE(errors.front().size(), 120);    // readable in the box
                EXPECT_EQ(meter.sent.size(), sentBefore); // nothing went to the meter
            } else {
                EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
                EXPECT_TRUE(window->c.Memo1->toPlainText().startsWith(QStringLiteral("speed=-1\n")))
                    << window->c.Memo1->toPlainText().toStdString();
            }
            // The window goes on: Stop, good values, Start connects.
            window->c.Button14->click();
            chooseGoodValues();
            errors.clear();
            window->c.Button13->click();
            EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
            EXPECT_EQ(window->state.reports.ReportFilesOpen, 1);
            window->c.Button14->click();
            ++cases;
        }
    }
    reportOutcome("bad text in flowarc's speed, address and port fields",
                  std::to_string(cases) + " cases",
                  "conversion message or no port opened; Start works afterwards");
}

} // namespace
