// Node files a user may leave on drive C: the window starts with the node list's fallback (or
// the nodes it can read), its texts as at start-up, and a connection then works.

#include "archives/fake_meter.h"
#include "common/qt_app.h"
#include "faults/outcome.h"
#include "flowarc/tform1.h"
#include "platform/error_box.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

// One table drives one test: each row plants its bad node file under a fresh temporary prefix,
// then the window is built on it with a fake meter and two of its buttons are clicked. The node
// file and VQ530_PREFIX must be in place before the window is constructed. Errors meant for the
// user go to a list instead, and that list must still be empty once the window is gone.
struct NodeFileCase {
    const char* name;
    std::function<bool(const QString& path)> make; // puts the bad "file" at path
    int items;                                     // what the node list then holds
};

// The QFile closes as it goes out of scope, so the bytes have left its buffer before the window
// reads the path.
bool writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray junk(qsizetype size) {
    QByteArray bytes(size, '\0');
    // The start value is fixed, so every run writes the same bytes. It must not be zero: shifts
    // and XORs would keep a zero state at zero.
    quint32 state = 2463534242u;
    for (char& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<char>(state & 0xFF);
    }
    return bytes;
}

// The huge count gives 255 items, so the list is capped rather than filled with 100000 entries.
const NodeFileCase cases[] = {
    {"empty", [](const QString& p) { return writeBytes(p, {}); }, 0},
    {"junk bytes", [](const QString& p) { return writeBytes(p, junk(64 * 1024)); }, 0},
    {"over 1 MiB",
     [](const QString& p) {
         // The text starts with a valid section announcing two nodes, yet 0 items are expected: a
         // file this large falls back as a whole instead of being read up to the junk.
         return writeBytes(p, "[baza]\nkol_uzlov=2\ntel_1=ATD1\n" + junk(2 * 1024 * 1024));
     },
     0},
    {"a line of 500000 characters",
     [](const QString& p) {
         // Half a megabyte in one line must not send the file to the fallback: both announced
         // nodes still count.
         return writeBytes(p, "[baza]\nkol_uzlov=2\nname_u1=" + QByteArray(500000, 'A') +
                                  "\ntel_2=ATD2\nname_u2=B\n");
     },
     2},
    {"a count of 100000 without entries",
     [](const QString& p) { return writeBytes(p, "[baza]\nkol_uzlov=100000\n"); }, 255},
    {"a folder instead of the file", [](const QString& p) { return QDir().mkpath(p); }, 0},
    {"a link to a device", [](const QString& p) { return QFile::link("/dev/zero", p); }, 0},
};

TEST(BadNodeFiles, TheWindowStartsWithTheFallbackAndAConnectionWorks) {
    ensureQtApp();
    for (const NodeFileCase& sample : cases) {
        SCOPED_TRACE(sample.name);
        QTemporaryDir prefix;
        ASSERT_TRUE(prefix.isValid());
        qputenv("VQ530_PREFIX", prefix.path().toUtf8());
        ASSERT_TRUE(QDir().mkpath(prefix.path() + "/drive_c/vq530_4/arc"));
        ASSERT_TRUE(sample.make(prefix.path() + "/drive_c/vq530_4/gsm_csd.ini"));
        QStringList errors;
        platform::setErrorPresenter([&](QWidget*, const QString& text) { errors << text; });
        fakemeter::FakeMeter meter;
        {
            // The inner scope destroys the window before the presenter is removed and before the
            // meter it was given a pointer to.
            TForm1 window(&meter);
            EXPECT_EQ(window.c.ComboBox3->count(), sample.items);
            EXPECT_EQ(window.c.ComboBox3->currentIndex(), -1);
            EXPECT_EQ(window.c.ComboBox3->currentText(), "Узел учета");
            EXPECT_EQ(window.c.Edit1->text(), "+79000000000");
            window.c.Button13->click();
            // One open report file shows that the click got through, even where the node list is
            // empty.
            EXPECT_EQ(window.state.reports.ReportFilesOpen, 1);
            window.c.Button14->click();
        }
        EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
        // The presenter refers to this round's error list, so it has to go before the list does.
        platform::setErrorPresenter(nullptr);
        qunsetenv("VQ530_PREFIX");
    }
    reportOutcome("bad node file (empty, junk, over 1 MiB, long line, huge count, folder, device)",
                  std::to_string(std::size(cases)) + " cases",
                  "node list falls back or keeps what it can read; window usable");
}

} // namespace
