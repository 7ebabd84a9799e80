/*
 * Builds the window with createForm1Controls on a bare QWidget and checks the state it starts in:
 * positions, texts, list items, fonts, colours, tab pages, status panels and timers. The fixture
 * makes a new form and a new Form1Controls struct for each test, so a test may alter a control
 * without touching the next one. Several tests are tables: a row names a control, find looks it up
 * by object name, and the live widget is compared with the row. Others go through the pointers in
 * the struct, and a few lines check that both ways lead to the same widget. The tests never show
 * the form, which decides how visibility and layout have to be queried.
 */
#include "common/qt_app.h"
#include "flowarc/form1_controls.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

namespace {

// A negative number can stand for "not compared" because no row expects a negative position or
// size.
constexpr int kUnchecked = -1;

// QWidget has no common text accessor, so the class decides which one is read. The casts are tried
// in turn and the first that fits wins; the QAbstractButton branch serves push buttons and check
// boxes alike.
QString textOf(const QWidget* w) {
    if (const auto* b = qobject_cast<const QAbstractButton*>(w))
        return b->text();
    if (const auto* l = qobject_cast<const QLabel*>(w))
        return l->text();
    if (const auto* g = qobject_cast<const QGroupBox*>(w))
        return g->title();
    if (const auto* e = qobject_cast<const QLineEdit*>(w))
        return e->text();
    // For an editable box this is the text in its edit field, so ComboBox3 yields "Узел учета"
    // although its list is empty.
    if (const auto* c = qobject_cast<const QComboBox*>(w))
        return c->currentText();
    if (const auto* p = qobject_cast<const QPlainTextEdit*>(w))
        return p->toPlainText();
    if (const auto* t = qobject_cast<const QTextEdit*>(w))
        return t->toPlainText();
    // A class without a branch gives this marker rather than an empty string, so a row that
    // expects "" cannot pass just because the widget's type is unknown here.
    return QStringLiteral("<no text>");
}

class Form1ControlsTest : public ::testing::Test {
protected:
    // Runs once, ahead of the first test of the suite: Qt needs its application object before the
    // first QWidget is constructed.
    static void SetUpTestSuite() { ensureQtApp(); }

    void SetUp() override {
        form = std::make_unique<QWidget>();
        // Rows that give "Form1" as parent are compared with this object name.
        form->setObjectName(QStringLiteral("Form1"));
        createForm1Controls(form.get(), c);
    }

    // Searches the whole subtree below the form, since findChild is recursive by default, and
    // accepts only a widget of class W. A miss is recorded with EXPECT and null is returned,
    // because ASSERT cannot be used in a function that returns a value. A caller that dereferences
    // the result must therefore assert that it is not null.
    template <class W = QWidget> W* find(const char* name) const {
        W* w = form->findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    // Owns the widgets parented below it, so the pointers to them in c are good only while the
    // form lives. It is replaced for each test, as gtest constructs a new fixture object every
    // time.
    std::unique_ptr<QWidget> form;
    Form1Controls c;
};

// Where a row leaves a position, size, parent or text open, the window is free to choose it.
struct ControlRow {
    const char* name;
    // Object name of the direct parent. Null leaves the name open, but the control must still have
    // a parent.
    const char* parent;
    // The position is in the parent's coordinates, and an open x leaves y open too. Width and
    // height are skipped separately: ComboBox3 must be 233 wide while its height is free.
    int x, y, width, height;
    // Null skips the comparison, whereas "" demands that the text is empty, as for GroupBox16.
    const char* text;
    // Compared with isEnabled, which is also false below a disabled parent.
    bool enabled;
    // Judged against the direct parent only, so a control on a tab page that is not in front still
    // counts as shown.
    bool shown;
};

// A control's place depends on its parent as well as its numbers. DateTimePicker1, for example,
// belongs to GroupBox16 and not to Panel4, yet lies over it: Panel4 starts at 368 + 8 = 376, 16 +
// 25 = 41 in GroupBox16, so the picker at 400, 88 falls between Shape13, which ends above y = 82,
// and Button9, which starts at y = 121. Moving a control to another parent means recalculating its
// row.
TEST_F(Form1ControlsTest, ControlsStandWhereTheWindowAndItsHandlersExpectThem) {
    const int u = kUnchecked;
    const ControlRow rows[] = {
        {"GroupBox16", "Form1", 8, 4, 649, 509, "", true, true},
        {"GroupBox15", "GroupBox16", 8, 8, 345, 153, "Параметры связи", true, true},
        {"Label43", "GroupBox15", 7, 20, u, u, "Скорость обмена :", true, true},
        {"ComboBox10", "GroupBox15", 126, 18, 100, 24, "9600,N,8,1", true, true},
        {"Label44", "GroupBox15", 10, 52, u, u, "Адрес прибора :", true, true},
        {"ComboBox11", "GroupBox15", 126, 50, 100, 24, "1", true, true},
        {"Label45", "GroupBox15", 10, 84, u, u, "№ порта RS232:", true, true},
        {"ComboBox1", "GroupBox15", 128, 82, 66, 24, "3", true, true},
        {"CheckBox2", "GroupBox15", 240, 16, 49, 17, "gsm", true, true},
        {"Button13", "GroupBox15", 240, 40, 97, 33, "Старт", true, true},
        {"Button14", "GroupBox15", 240, 80, 97, 33, "Стоп", false, true},
        {"ProgressBar1", "GroupBox15", 8, 120, 329, 17, nullptr, true, true},
        {"Label49", "GroupBox15", 8, 113, u, u, "Label49", true, false},
        {"Label50", "GroupBox15", 144, 113, u, u, "Label50", true, false},
        {"Label51", "GroupBox15", 280, 113, u, u, "Label51", true, false},
        {"Label52", "GroupBox15", 232, 97, u, u, "_", true, false},
        {"GroupBox17", "GroupBox16", 8, 176, 345, 289, "Текущие значения", true, true},
        {"Button4", "GroupBox17", u, u, u, u, "Считать значения", true, true},
        {"Button2", nullptr, u, u, u, u, "Счит парам", true, false},
        {"PageControl2", "GroupBox17", 16, 72, 313, 193, nullptr, true, true},
        {"Label2", "groupGn", u, u, u, u, "G1,м3/час:", true, true},
        {"Label3", "groupGn", u, u, u, u, "G2,м3/час:", true, true},
        {"Label4", "groupGn", u, u, u, u, "G3,м3/час:", true, true},
        {"Label5", "groupGn", u, u, u, u, "G4,м3/час:", true, true},
        {"Label6", "groupVn", u, u, u, u, "V1,м3:", true, true},
        {"Label7", "groupVn", u, u, u, u, "V2,м3:", true, true},
        {"Label8", "groupVn", u, u, u, u, "V3,м3:", true, true},
        {"Label9", "groupVn", u, u, u, u, "V4,м3:", true, true},
        {"Label10", "groupBn", u, u, u, u, "B1,ч:", true, true}, // Latin B
        {"Label11", "groupBn", u, u, u, u, "B2,ч:", true, true},
        {"Label12", "groupBn", u, u, u, u, "B3,ч:", true, true},
        {"Label13", "groupBn", u, u, u, u, "B4,ч:", true, true},
        {"Label42", "groupTc", u, u, u, u, "T\u0441,ч:", true, true}, // Latin T, Cyrillic es
        {"GroupBox11", "pageD", 48, 9, 201, 81, "Приборное дата и время:", true, true},
        {"Shape11", "GroupBox11", 8, 16, 185, 57, nullptr, true, true},
        {"Label40", "GroupBox11", 16, 24, 128, 16, "Дата: 2007-12-31", true, true},
        {"Label41", "GroupBox11", 16, 48, 128, 16, "Время:  12:34:56", true, true},
        {"Button6", "pageD", 48, 97, 201, 49, "Время ПК в прибор", true, true},
        {"GroupBox14", "GroupBox16", 368, 16, 265, 241, "Архивы расходомера : ", true, true},
        {"Panel4", "GroupBox14", 8, 25, 209, 200, nullptr, true, true},
        {"Shape13", "Panel4", 23, 10, 162, 31, nullptr, true, true},
        {"Label48", "Panel4", 30, 14, u, u, "Выбор даты:", true, true},
        {"DateTimePicker1", "GroupBox16", 400, 88, 161, 24, nullptr, true, true},
        {"Button9", "Panel4", 24, 80, 161, 25, "Часовые", true, true},
        {"Button11", "Panel4", 24, 120, 161, 25, "Суточные", true, true},
        {"Button12", "Panel4", 24, 160, 161, 25, "Месячные", true, true},
        {"Button10", "GroupBox14", 288, 32, 49, 25, "Button10", true, true},
        {"RichEdit2", "GroupBox14", u, u, u, u, nullptr, true, false},
        {"Edit2", nullptr, u, u, u, u, "Edit2", true, true},
        {"Edit3", nullptr, u, u, u, u, "Edit3", true, false},
        {"GroupBox13", "GroupBox16", 369, 262, 264, 203, "GSM связь (CSD):", true, true},
        {"Label46", "GroupBox13", 8, 17, u, u, "Узел учета :", true, true},
        {"ComboBox3", "GroupBox13", 8, 34, 233, u, "Узел учета", true, true},
        {"Edit1", "GroupBox13", 8, 77, 233, u, "+79000000000", true, true},
        {"Button7", "GroupBox13", 7, 116, 114, 33, "Соединится", false, true},
        {"Button8", "GroupBox13", 128, 116, 113, 34, "Разорвать связь", false, true},
        {"Label47", "GroupBox13", 8, 161, u, u, "Статус:", true, true},
        {"Button15", "GroupBox16", 8, 472, 625, 25, "Записать параметры прибора в файл", true,
         true},
        {"RichEdit1", "GroupBox16", u, u, u, u, nullptr, true, true},
        {"StatusBar1", "Form1", 0, 520, 646, 25, nullptr, true, true},
        {"Memo1", "Form1", 1064, 40, 177, 65, "Memo1", true, true},
        {"Memo2", "Form1", 712, 8, 161, 481, "Memo2", true, true},
        {"Label1", "Form1", 1128, 48, u, u, "Label1", true, true},
        {"Button1", "Form1", 1120, 0, u, u, "Пусто", true, true},
        {"Button3", "Form1", 1144, 160, u, u, "view_read", true, true},
        {"Button5", "Form1", 1096, 112, u, u, "Button5", true, true},
        {"CheckBox1", "Form1", u, u, u, u, "CheckBox1", true, true},
    };
    for (const ControlRow& row : rows) {
        // Adds the control's name to each failure message of this pass; otherwise all rows would
        // report the same source line.
        SCOPED_TRACE(row.name);
        QWidget* w = find(row.name);
        // ASSERT leaves the whole test, so the rows after a missing control are not checked. The
        // EXPECT lines further down let the rest of the row and the table go on.
        ASSERT_NE(w, nullptr);
        ASSERT_NE(w->parentWidget(), nullptr);
        if (row.parent) {
            EXPECT_EQ(w->parentWidget()->objectName(), QString::fromLatin1(row.parent));
        }
        // Testing x alone is enough, since the table leaves x and y open together.
        if (row.x != kUnchecked) {
            EXPECT_EQ(w->pos(), QPoint(row.x, row.y));
        }
        if (row.width != kUnchecked) {
            EXPECT_EQ(w->width(), row.width);
        }
        if (row.height != kUnchecked) {
            EXPECT_EQ(w->height(), row.height);
        }
        if (row.text) {
            EXPECT_EQ(textOf(w), QString::fromUtf8(row.text));
        }
        EXPECT_EQ(w->isEnabled(), row.enabled);
        // isVisible would be false for every control while the form is not shown. isVisibleTo asks
        // whether the control would appear if its parent did, which is false only for one that is
        // hidden itself.
        EXPECT_EQ(w->isVisibleTo(w->parentWidget()), row.shown);
    }

    EXPECT_FALSE(c.CheckBox2->isChecked());
    EXPECT_TRUE(c.CheckBox1->isChecked());
    EXPECT_EQ(c.ProgressBar1->minimum(), 0);
    EXPECT_EQ(c.ProgressBar1->maximum(), 100);
    EXPECT_EQ(c.ProgressBar1->value(), 0);
    EXPECT_EQ(c.DateTimePicker1->date(), QDate::currentDate());
    EXPECT_TRUE(c.DateTimePicker1->calendarPopup());

    // The struct must point at the very widgets that carry the names.
    EXPECT_EQ(c.Button13, find<QPushButton>("Button13"));
    // A spot check over several classes: find also narrows by type, so a control of the wrong
    // class fails as surely as a pointer to another widget.
    EXPECT_EQ(c.Label52, find<QLabel>("Label52"));
    EXPECT_EQ(c.Edit3, find<QLineEdit>("Edit3"));
    EXPECT_EQ(c.Memo1, find<QPlainTextEdit>("Memo1"));
}

TEST_F(Form1ControlsTest, FormHasItsCaptionClientSizeAndFont) {
    EXPECT_EQ(form->windowTitle(), QString::fromUtf8("VQ530-4X АРХИВ V1.0"));
    // Fits the status bar's row in the control table: its top at 520 plus its height of 25 gives
    // 545, and it is 646 wide.
    EXPECT_EQ(form->size(), QSize(646, 545));
    // font() gives back the family that was asked for, whether or not it is installed, so this
    // holds on every desktop.
    EXPECT_EQ(form->font().family(), QStringLiteral("MS Sans Serif"));
    EXPECT_EQ(form->font().pointSize(), 8);
    // QFontInfo tells which font is really used. The substitute is only checked where the
    // requested family is absent, because with the family installed no substitution takes place.
    if (!QFontDatabase::hasFamily(QStringLiteral("MS Sans Serif"))) {
        EXPECT_EQ(QFontInfo(form->font()).family(), QStringLiteral("Liberation Sans"));
    }
}

TEST_F(Form1ControlsTest, ListsHoldTheirItemsAndSelection) {
    QStringList addresses;
    // 256 entries whose text equals their index, so index 1 below goes with the text "1".
    for (int i = 0; i <= 255; ++i)
        addresses << QString::number(i);
    const struct {
        QComboBox* box;
        QStringList items;
        // Counted from 0; -1 means that no item is selected. ComboBox3 has no items at all and
        // still shows a text, which only an editable box can do.
        int index;
        QString text;
    } rows[] = {
        {c.ComboBox10,
         {"600,N,8,1", "1200,N,8,1", "2400,N,8,1", "4800,N,8,1", "9600,N,8,1", "19200,N,8,1",
          "38400,N,8,1", "57600,N,8,1", "115200,N,8,1"},
         4,
         "9600,N,8,1"},
        {c.ComboBox11, addresses, 1, "1"},
        {c.ComboBox1, {"1", "2", "3", "4", "5", "6", "7", "8", "9"}, 2, "3"},
        {c.ComboBox3, {}, -1, QString::fromUtf8("Узел учета")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.box->objectName().toStdString());
        QStringList items;
        for (int i = 0; i < row.box->count(); ++i)
            items << row.box->itemText(i);
        EXPECT_EQ(items, row.items);
        EXPECT_EQ(row.box->currentIndex(), row.index);
        EXPECT_EQ(row.box->currentText(), row.text);
        // lineEdit() is null for a box that is not editable, and the following lines dereference
        // it, so the test has to stop here.
        ASSERT_TRUE(row.box->isEditable());

        // A text typed by the user is a value of its own, never a new list item.
        row.box->lineEdit()->setText(QStringLiteral("4242"));
        // Setting the text alone adds nothing: a QComboBox inserts a typed text on Enter, and this
        // signal stands in for that key. "4242" is in none of the lists, so an insertion could not
        // go unnoticed as a duplicate.
        emit row.box->lineEdit()->returnPressed();
        EXPECT_EQ(row.box->count(), row.items.size());
    }
}

TEST_F(Form1ControlsTest, StatusBarHasFourPanelsAtTheBottom) {
    // Qt normally lays out a widget when it is shown. As the form is not, the layout is run by
    // hand; otherwise the panels' x and width below would not yet be the final ones.
    c.StatusBar1->layout()->activate();
    // Least widths of the first three panels only; the fourth has its own check after the loop.
    const int widths[] = {90, 110, 90};
    const char* texts[] = {"Статус1", "Статус2", "Статус3", "Статус4"};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        ASSERT_NE(c.statusPanels[i], nullptr);
        EXPECT_EQ(c.statusPanels[i]->parentWidget(), c.StatusBar1);
        EXPECT_EQ(c.statusPanels[i]->text(), QString::fromUtf8(texts[i]));
        EXPECT_TRUE(c.statusPanels[i]->isVisibleTo(c.StatusBar1));
        if (i < 3) {
            // Wider where the desktop's font needs it for five-digit counters.
            EXPECT_GE(c.statusPanels[i]->width(), widths[i]);
        }
        if (i > 0) {
            // QRect's right() is x + width - 1, the last pixel column inside the panel, so a
            // greater x means that neighbours do not overlap.
            EXPECT_GT(c.statusPanels[i]->x(), c.statusPanels[i - 1]->geometry().right());
        }
    }
    // The last panel takes what the others leave, so the activity texts fit.
    EXPECT_GE(c.statusPanels[3]->width(), 300);
    // bottom() is likewise the last row inside the bar: 520 + 25 - 1 = 544, which is the form's
    // height of 545 less one.
    EXPECT_EQ(c.StatusBar1->geometry().bottom(), form->height() - 1);
}

TEST_F(Form1ControlsTest, PagesComeInOrderWithPageDShownFirst) {
    const char* tabs[] = {"Gn", "Vn", "Bn", "Tc", "D"};
    const char* groups[] = {"Расход:", "Накопленный объем:", "Время наработки:", "Время сети:",
                            "Приборное дата и время:"};
    // The loop calls widget(i) for five pages, and a page that does not exist would give a null
    // pointer.
    ASSERT_EQ(c.PageControl2->count(), 5);
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(tabs[i]);
        EXPECT_EQ(c.PageControl2->tabText(i), QString::fromLatin1(tabs[i]));
        // The empty name matches any group box, and only direct children count, so each page must
        // hold exactly one at its top level whatever is nested inside it.
        const auto boxes = c.PageControl2->widget(i)->findChildren<QGroupBox*>(
            QString(), Qt::FindDirectChildrenOnly);
        ASSERT_EQ(boxes.size(), 1);
        EXPECT_EQ(boxes.front()->title(), QString::fromUtf8(groups[i]));
    }
    EXPECT_EQ(c.PageControl2->currentIndex(), 4);
    // The index only says that the last page is in front; this ties that page to the struct's
    // pageD pointer.
    EXPECT_EQ(c.PageControl2->currentWidget(), c.pageD);
}

TEST_F(Form1ControlsTest, TimersRepeatAndWaitStopped) {
    const struct {
        const char* name;
        // In milliseconds, so Timer2 waits 35 seconds.
        int interval;
    } rows[] = {{"Timer1", 200}, {"Timer2", 35000}, {"Timer3", 5000}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto* t = form->findChild<QTimer*>(QString::fromLatin1(row.name));
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->interval(), row.interval);
        EXPECT_FALSE(t->isSingleShot());
        // The interval is set at construction, but the countdown must wait for an explicit start.
        // A timer that was already running would fire as soon as an event loop runs.
        EXPECT_FALSE(t->isActive());
    }
    EXPECT_EQ(c.Timer1, form->findChild<QTimer*>(QStringLiteral("Timer1")));
    EXPECT_EQ(c.Timer2, form->findChild<QTimer*>(QStringLiteral("Timer2")));
    EXPECT_EQ(c.Timer3, form->findChild<QTimer*>(QStringLiteral("Timer3")));
}

// These controls are not hidden: the control table expects them to be shown. Their position alone
// keeps them out of sight, so widening the form or a parent could bring them into view.
TEST_F(Form1ControlsTest, DiagnosticControlsLieWhereTheUserCannotSeeThem) {
    const QRect client = form->rect();
    for (const char* name :
         {"Memo1", "Memo2", "Label1", "Button1", "Button3", "Button5", "CheckBox1"}) {
        SCOPED_TRACE(name);
        QWidget* w = find(name);
        ASSERT_NE(w, nullptr);
        // mapTo turns the control's corner into form coordinates, whatever its parent. An x of at
        // least 646 lies beyond the right edge, as with Memo2 at 712.
        EXPECT_GE(w->mapTo(form.get(), QPoint(0, 0)).x(), client.width());
    }
    // Clipped away by the right edge of their own parent.
    for (const char* name : {"Button10", "Edit2", "RichEdit1"}) {
        SCOPED_TRACE(name);
        QWidget* w = find(name);
        ASSERT_NE(w, nullptr);
        // Qt clips a child to its parent's rectangle. Button10 at x = 288 in GroupBox14, which is
        // 265 wide, is therefore not drawn at all.
        EXPECT_GE(w->x(), w->parentWidget()->width());
    }
    // And the groups the user works with lie wholly inside the client area.
    for (const char* name : {"GroupBox15", "GroupBox17", "GroupBox14", "GroupBox13",
                             "DateTimePicker1", "Button15", "StatusBar1"}) {
        SCOPED_TRACE(name);
        QWidget* w = find(name);
        ASSERT_NE(w, nullptr);
        // The rectangle may touch the edge: StatusBar1 fills the form's full width down to the
        // last row and still passes.
        EXPECT_TRUE(client.contains(QRect(w->mapTo(form.get(), QPoint(0, 0)), w->size())));
    }
}

TEST_F(Form1ControlsTest, FontsAndColoursFollowTheWindowDesign) {
    const struct {
        const char* name;
        const char* family;
        int pointSize;
        bool bold;
        const char* standIn; // draws the caption where the Windows font is missing
    } fonts[] = {
        {"GroupBox16", "Arial", 10, true, "Liberation Sans"},
        {"Button13", "Arial", 10, true, "Liberation Sans"},
        {"Label43", "Arial", 10, false, "Liberation Sans"},
        {"Label45", "Arial", 10, false, "Liberation Sans"},
        {"GroupBox14", "Courier New", 10, true, "Liberation Mono"},
        {"Button9", "Courier New", 10, true, "Liberation Mono"},
        {"Label41", "Courier New", 10, true, "Liberation Mono"},
        {"Label1", "MS Sans Serif", 18, false, "Liberation Sans"},
    };
    for (const auto& row : fonts) {
        SCOPED_TRACE(row.name);
        QWidget* w = find(row.name);
        ASSERT_NE(w, nullptr);
        // The requested family, as in the caption test; the font that really draws the text is
        // checked below.
        EXPECT_EQ(w->font().family(), QString::fromLatin1(row.family));
        EXPECT_EQ(w->font().pointSize(), row.pointSize);
        EXPECT_EQ(w->font().bold(), row.bold);
        if (!QFontDatabase::hasFamily(QString::fromLatin1(row.family))) {
            // Courier New has to fall back to a fixed-width font too, so captions keep their
            // column widths.
            EXPECT_EQ(QFontInfo(w->font()).family(), QString::fromLatin1(row.standIn));
        }
    }
    EXPECT_TRUE(c.Button7->font().underline());

    const QColor navy(0, 0, 128), lime(0, 255, 0), maroon(128, 0, 0), black(0, 0, 0);
    const struct {
        const char* name;
        QPalette::ColorRole role;
        QColor colour;
    } colours[] = {
        {"GroupBox13", QPalette::WindowText, navy}, {"GroupBox13", QPalette::Text, navy},
        {"Label47", QPalette::WindowText, navy},    {"Label43", QPalette::WindowText, black},
        {"Label40", QPalette::WindowText, lime},    {"Label41", QPalette::WindowText, lime},
        {"Shape11", QPalette::Window, navy},        {"Label2", QPalette::WindowText, lime},
        {"Label2", QPalette::Window, navy},         {"Label42", QPalette::Window, navy},
        {"Button7", QPalette::ButtonText, maroon},
    };
    for (const auto& row : colours) {
        SCOPED_TRACE(row.name);
        QWidget* w = find(row.name);
        ASSERT_NE(w, nullptr);
        // A palette keeps separate colours for its active, inactive and disabled groups. Naming
        // the group matters because Button7 starts disabled: its maroon is expected here but not
        // in the disabled group.
        EXPECT_EQ(w->palette().color(QPalette::Active, row.role), row.colour);
    }
    // Without this flag a plain child widget does not paint its Window colour, and the navy set in
    // the palette would have no effect.
    for (QWidget* filled : {static_cast<QWidget*>(c.Shape11), static_cast<QWidget*>(c.Shape13),
                            static_cast<QWidget*>(c.Label2)})
        EXPECT_TRUE(filled->autoFillBackground()) << filled->objectName().toStdString();

    for (QComboBox* box : {c.ComboBox10, c.ComboBox11, c.ComboBox1}) {
        const QColor base = box->palette().color(QPalette::Active, QPalette::Base);
        // Accepts any pale yellow instead of one exact value: red and green nearly full, blue
        // below green.
        EXPECT_TRUE(base.red() >= 240 && base.green() >= 240 && base.blue() < base.green())
            << box->objectName().toStdString() << " " << base.name().toStdString();
    }
    // Disabled buttons keep the style's greyed text rather than the design colour.
    EXPECT_NE(c.Button14->palette().color(QPalette::Disabled, QPalette::ButtonText), navy);
    EXPECT_NE(c.Button7->palette().color(QPalette::Disabled, QPalette::ButtonText), maroon);
}

} // namespace
