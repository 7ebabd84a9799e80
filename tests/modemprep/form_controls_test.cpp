// What the window shows before anything is pressed.

#include "common/caption_fit.h"
#include "modemprep/form1.h"
#include "modemprep/mscomm.h"
#include "support.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStyleOptionGroupBox>
#include <QTimer>
#include <gtest/gtest.h>
#include <optional>

namespace {

// The casts are tried in turn and the first class that fits supplies the text. A widget of another
// class yields a null string, which compares equal to an empty caption, so a new kind of control
// in the facts table needs its own branch here before its text is really checked.
QString captionOf(const QWidget* w) {
    if (auto* l = qobject_cast<const QLabel*>(w))
        return l->text();
    if (auto* b = qobject_cast<const QPushButton*>(w))
        return b->text();
    if (auto* e = qobject_cast<const QLineEdit*>(w))
        return e->text();
    if (auto* g = qobject_cast<const QGroupBox*>(w))
        return g->title();
    // For an editable box this is the text in its edit field, which can read "1" while no list
    // item is chosen.
    if (auto* c = qobject_cast<const QComboBox*>(w))
        return c->currentText();
    if (auto* m = qobject_cast<const QPlainTextEdit*>(w))
        return m->toPlainText();
    return {};
}

TEST(ModemFormControls, PlaceSizeParentAndText) {
    TForm1 form;
    // One expected control. An empty parent stands for the form itself, and the position is
    // relative to the parent, so the fields of the two group boxes can share the same coordinates.
    struct Fact {
        const char* name;
        const char* parent;
        QPoint position;
        // An empty optional skips the size check. ComboBox1 uses that too, and its width is
        // checked after the loop instead.
        std::optional<QSize> size; // labels fit their caption
        // A null pointer skips the text check, as for Memo2, whose text HelpTextLines compares
        // line by line. An empty string is still compared: Memo1 must start out blank.
        const char* caption;
    };
    const Fact facts[] = {
        {"Label45", "", {10, 12}, {}, "№ порта RS232:"},
        {"ComboBox1", "", {120, 10}, {}, "1"},
        {"Button24", "", {192, 8}, QSize(81, 25), "Открыть"},
        {"GroupBox1", "", {8, 48}, QSize(217, 401), "Модем (ПК) :"},
        {"Label1", "GroupBox1", {8, 24}, {}, "AT-команды : "},
        {"GroupBox2", "", {240, 48}, QSize(217, 401), "Модем (прибор) :"},
        {"Label2", "GroupBox2", {8, 24}, {}, "AT-команды : "},
        {"Label3", "", {472, 8}, {}, "Монитор обмена с GSM модемом: "},
        {"Memo1", "", {472, 24}, QSize(225, 393), ""},
        {"Memo2", "", {707, 23}, QSize(213, 394), nullptr},
        {"Edit3", "GroupBox1", {8, 40}, QSize(89, 24), "AT&F"},
        {"Button2", "GroupBox1", {124, 40}, QSize(70, 25), "Шаг 1"},
        {"Edit12", "GroupBox1", {8, 328}, QSize(89, 24), "AT\\Q3"},
        {"Button12", "GroupBox1", {124, 360}, QSize(70, 25), "Шаг 11"},
        {"Edit2", "GroupBox2", {8, 40}, QSize(89, 24), "AT&F"},
        {"Button23", "GroupBox2", {124, 40}, QSize(70, 25), "Шаг 1"},
        {"Edit17", "GroupBox2", {8, 168}, QSize(89, 24), "ATS0=2"},
        {"Button16", "GroupBox2", {124, 168}, QSize(70, 25), "Шаг 5"},
        {"Button22", "GroupBox2", {124, 360}, QSize(70, 25), "Шаг 11"},
        {"Button25", "GroupBox1", {124, 20}, QSize(70, 19), "Все шаги"},
        {"Button26", "GroupBox2", {124, 20}, QSize(70, 19), "Все шаги"},
    };
    for (const Fact& fact : facts) {
        SCOPED_TRACE(fact.name);
        // The search goes down through nested widgets, so a control inside a group box is found
        // from the form as well. The assertion after it has to be fatal because the pointer is
        // dereferenced next.
        auto* w = form.findChild<QWidget*>(QString::fromLatin1(fact.name));
        ASSERT_NE(w, nullptr);
        // A direct child of the form is mapped to an empty name whatever the form's own object
        // name is, which matches the empty parent in the table.
        const QString parentName =
            w->parentWidget() == &form ? QString() : w->parentWidget()->objectName();
        EXPECT_EQ(parentName, QString::fromLatin1(fact.parent));
        EXPECT_EQ(w->pos(), fact.position);
        if (fact.size) {
            EXPECT_EQ(w->size(), *fact.size);
        }
        if (fact.caption) {
            EXPECT_EQ(captionOf(w), QString::fromUtf8(fact.caption));
        }
    }
    EXPECT_EQ(form.ComboBox1->width(), 66);
}

// "Все шаги" came after the rest of the window: it must find room of its own, clear of the
// column's caption and of every other control of the column.
TEST(ModemFormControls, AllStepsButtonsOverlapNothing) {
    TForm1 form;
    form.show();
    // Rendering the form brings pending layout and style work up to date, so the rectangles
    // measured below are the ones a user would see.
    form.grab();
    for (QPushButton* button : {form.Button25, form.Button26}) {
        SCOPED_TRACE(button->objectName().toStdString());
        auto* box = qobject_cast<QGroupBox*>(button->parentWidget());
        ASSERT_NE(box, nullptr);
        // The option is filled by hand because QGroupBox keeps its own initStyleOption protected.
        // initFrom sets the rectangle, font metrics and state but not the title, and without the
        // title the style has no label to place.
        QStyleOptionGroupBox option;
        option.initFrom(box);
        option.text = box->title();
        option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
        // Returns the rectangle the current style gives to one part of the box, in the box's own
        // coordinates. The button's geometry is relative to the same box, so the two can be
        // compared directly.
        const auto part = [&](QStyle::SubControl sub) {
            return box->style()->subControlRect(QStyle::CC_GroupBox, &option, sub, box);
        };
        const QRect title = part(QStyle::SC_GroupBoxLabel);
        // An empty rectangle intersects nothing, so without this check the next one would pass
        // without having tested the title.
        ASSERT_FALSE(title.isEmpty());
        EXPECT_FALSE(button->geometry().intersects(title)) << "title ends at " << title.right();
        // Inside the frame, not across its top line.
        EXPECT_TRUE(
            part(QStyle::SC_GroupBoxFrame).adjusted(1, 1, -1, -1).contains(button->geometry()));
        const QLabel* label = box->findChild<QLabel*>();
        ASSERT_NE(label, nullptr);
        // The drawn text is measured rather than the label widget, whose rectangle may be wider
        // than its words. With the label at x 8 and the button at 124, the text may be at most 115
        // pixels wide.
        const int labelText = label->fontMetrics().horizontalAdvance(label->text());
        EXPECT_LT(label->x() + labelText, button->x());
        // Restricted to direct children because geometry() is relative to the immediate parent;
        // the rectangles of widgets nested deeper would be in other coordinates.
        for (const QWidget* other : box->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (other != button) {
                EXPECT_FALSE(button->geometry().intersects(other->geometry()))
                    << other->objectName().toStdString();
            }
        }
    }
}

TEST(ModemFormControls, WindowPortBoxAndPoll) {
    TForm1 form;
    form.show();
    // Lets the events that follow show() be handled before the window's frame is read.
    modemtest::pumpFor(20);
    EXPECT_EQ(form.windowTitle(),
              QStringLiteral("Настройка GSM модемов для работы в сети передачи данных CSD."));
    // The frame rectangle counts the title bar and borders, so it differs from geometry() wherever
    // the window has decorations.
    EXPECT_EQ(form.frameGeometry(), QRect(192, 218, 944, 506));
    // QFont::family() returns the requested name, not the font the system picked for it, so this
    // holds on a machine without that font.
    EXPECT_EQ(form.font().family(), QStringLiteral("MS Sans Serif"));
    // pixelSize() is -1 for a font sized in points, so these checks also require that the fonts
    // are set in pixels.
    EXPECT_EQ(form.font().pixelSize(), 11);
    EXPECT_EQ(form.Label45->font().family(), QStringLiteral("Arial"));
    EXPECT_EQ(form.Label45->font().pixelSize(), 13);
    EXPECT_TRUE(form.Label45->font().bold());
    EXPECT_TRUE(form.GroupBox1->font().bold());
    EXPECT_EQ(form.GroupBox2->font().pixelSize(), 13);
    // The column's caption font is not its fields' font.
    EXPECT_FALSE(form.Edit3->font().bold());
    // A child widget inherits its parent's font unless it sets its own, so without a font of its
    // own Edit3 would take the bold 13 pixels of its group box.
    EXPECT_EQ(form.Edit3->font().pixelSize(), 11);
    EXPECT_TRUE(form.Button24->font().bold());
    EXPECT_TRUE(form.ComboBox1->font().bold());
    // Compared with the form's palette rather than a fixed colour, since the tool tip colour
    // depends on the desktop. Memo2 below has a fixed one.
    EXPECT_EQ(form.ComboBox1->palette().color(QPalette::Base),
              form.palette().color(QPalette::ToolTipBase));
    EXPECT_EQ(form.Memo2->palette().color(QPalette::Base), QColor(192, 220, 192));
    EXPECT_EQ(form.Memo2->frameShape(), QFrame::NoFrame);

    ASSERT_EQ(form.ComboBox1->count(), 9);
    // Item i carries the text i + 1, so the list index is always one less than the port number it
    // shows.
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(form.ComboBox1->itemText(i), QString::number(i + 1));
    EXPECT_TRUE(form.ComboBox1->isEditable());
    // The box starts with the text "1" but no chosen item, so code that reads the index has to
    // cope with -1.
    EXPECT_EQ(form.ComboBox1->currentIndex(), -1);
    EXPECT_EQ(form.ComboBox1->currentText(), QStringLiteral("1"));

    // The poll timer already runs while the port is closed, so its handler must tolerate a closed
    // port.
    EXPECT_TRUE(form.Timer1->isActive());
    EXPECT_EQ(form.Timer1->interval(), 2000);
    EXPECT_FALSE(form.MSComm1->portOpen());
}

TEST(ModemFormControls, HelpTextLines) {
    TForm1 form;
    const QStringList expected = {
        QStringLiteral("Для настройки GSM модемов для "),
        QStringLiteral("совместной работы с расходомерами "),
        QStringLiteral("VQ530 и теплосчетчиком \"ТЕРВИН\":"),
        QStringLiteral("- Подключить к ПК GSM модем с "),
        QStringLiteral("установленной SIM картой, "),
        QStringLiteral("предварительно настроенной на услугу "),
        QStringLiteral("передачи данных на обычном сотовом"),
        QStringLiteral("телефоне (без PIN кода)."),
        QString(),
        QStringLiteral("Нажать последовательно кнопки"),
        QStringLiteral("\"Открыть\" (Выбрав № Сом порта)"),
        QStringLiteral("\"Шаг 1\" до \"Шаг 11\" в поле соотв."),
        QStringLiteral("установке модема "),
        QStringLiteral("(у прибора или ПК)."),
        QString(),
        QStringLiteral("* Примечание : Правильность "),
        QStringLiteral("настройки каждого шага"),
        QStringLiteral("сопровождается выводом "),
        QStringLiteral("надписи \"OK\" или \"0\"  в поле"),
        QStringLiteral("\"Монитор обмена  с GSM модемом\"."),
        QString(),
    };
    // Every line, the last (empty) one included, is ended by a break.
    QStringList shown = form.Memo2->toPlainText().split(u'\n');
    // The 21 expected lines each end in a break, so splitting gives 22 pieces, the last being the
    // empty text after the final break. Taking that piece off leaves 21, which keeps every index
    // in the loop within range.
    ASSERT_EQ(shown.size(), 22);
    EXPECT_TRUE(shown.takeLast().isEmpty());
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ(shown.at(i), expected.at(i)) << "line " << i + 1;

    // The letters that look alike in two alphabets.
    EXPECT_TRUE(shown.at(10).contains(QStringView(u"\u0421\u043e\u043c порта")));
    // Indexes count from 0, so this is the third line of the text.
    EXPECT_TRUE(shown.at(2).startsWith(QStringView(u"VQ530 ")));
    EXPECT_TRUE(shown.at(18).contains(QStringView(u"\"OK\"")));
}

TEST(ModemFormControls, EveryCaptionFitsItsControlInThisDesktopsFonts) {
    TForm1 form;
    form.show();
    form.grab(); // lays out and paints every control, as on the screen
    // The helper returns one message for each misfit, and the list is joined into the failure
    // output so that a single run shows them all.
    const QStringList problems = caption_fit::problems(&form);
    EXPECT_TRUE(problems.isEmpty()) << problems.join(u'\n').toStdString();
    // The substitute is checked just where Arial is absent. QFontInfo reports the font really in
    // use, whereas the label's QFont would still answer "Arial".
    if (!QFontDatabase::hasFamily(QStringLiteral("Arial"))) {
        EXPECT_EQ(QFontInfo(form.Label45->font()).family(), QStringLiteral("Liberation Sans"));
    }
}

} // namespace
