#include "modemprep/form1.h"
#include "modemprep/form1_steps.h"
#include "modemprep/help_text.h"
#include "modemprep/mscomm.h"

#include <QComboBox>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <tuple>

namespace {

constexpr QRgb kMoneyGreen = qRgb(192, 220, 192);

// The window was laid out for the fonts of Windows. Where they are missing, as on a Linux
// desktop, Liberation Sans (Arial's widths, close to MS Sans Serif's) stands in, so that the
// captions keep fitting their controls.
QFont pixelFont(const QString& family, int pixels, bool bold = false) {
    QFont font(family);
    font.setFamilies({family, QStringLiteral("Liberation Sans")});
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

QFont windowFont() {
    return pixelFont(QStringLiteral("MS Sans Serif"), 11);
}

template <class W> W* named(W* w, const char* name) {
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

QLabel* label(QWidget* parent, const char* name, const QString& caption, int x, int y) {
    auto* l = named(new QLabel(caption, parent), name);
    l->move(x, y);
    return l;
}

void setBase(QWidget* w, const QColor& colour) {
    QPalette palette = w->palette();
    palette.setColor(QPalette::Base, colour);
    w->setPalette(palette);
}

// Only the caption of a column is large and bold; what the column holds keeps the window's
// font, so the font is given back to each child explicitly.
QGroupBox* column(QWidget* parent, const char* name, const QString& caption, int x) {
    auto* box = named(new QGroupBox(caption, parent), name);
    box->setGeometry(x, 48, 217, 401);
    box->setFont(pixelFont(QStringLiteral("MS Sans Serif"), 13, true));
    return box;
}

// An edited text chooses no item: as with a standard drop-down box, the list selection is
// what was picked from the list, never what was typed.
void deselectOnEdit(QComboBox* box) {
    QObject::connect(box->lineEdit(), &QLineEdit::textEdited, box, [box](const QString& text) {
        if (box->currentIndex() < 0)
            return;
        const int cursor = box->lineEdit()->cursorPosition();
        box->setCurrentIndex(-1);
        box->setEditText(text);
        box->lineEdit()->setCursorPosition(cursor);
    });
}

} // namespace

void TForm1::createControls() {
    setWindowTitle(QStringLiteral("Настройка GSM модемов для работы в сети передачи данных CSD."));
    setFont(windowFont());

    Label45 = label(this, "Label45", QStringLiteral("№ порта RS232:"), 10, 12);
    Label45->setFont(pixelFont(QStringLiteral("Arial"), 13, true));
    Label45->adjustSize();

    ComboBox1 = named(new QComboBox(this), "ComboBox1");
    ComboBox1->setGeometry(120, 10, 66, 21);
    ComboBox1->setEditable(true);
    ComboBox1->setInsertPolicy(QComboBox::NoInsert);
    ComboBox1->setCompleter(nullptr);
    for (int port = 1; port <= 9; ++port)
        ComboBox1->addItem(QString::number(port));
    ComboBox1->setCurrentIndex(-1);
    ComboBox1->setEditText(QStringLiteral("1"));
    ComboBox1->setFont(pixelFont(QStringLiteral("MS Sans Serif"), 11, true));
    setBase(ComboBox1, palette().color(QPalette::ToolTipBase));
    deselectOnEdit(ComboBox1);

    Button24 = named(new QPushButton(QStringLiteral("Открыть"), this), "Button24");
    Button24->setGeometry(192, 8, 81, 25);
    Button24->setFont(pixelFont(QStringLiteral("MS Sans Serif"), 11, true));

    GroupBox1 = column(this, "GroupBox1", QStringLiteral("Модем (ПК) :"), 8);
    GroupBox2 = column(this, "GroupBox2", QStringLiteral("Модем (прибор) :"), 240);
    Label1 = label(GroupBox1, "Label1", QStringLiteral("AT-команды : "), 8, 24);
    Label2 = label(GroupBox2, "Label2", QStringLiteral("AT-команды : "), 8, 24);
    for (QLabel* l : {Label1, Label2}) {
        l->setFont(windowFont());
        l->adjustSize();
    }

    for (const StepRow& row : stepRows()) {
        QGroupBox* box = row.meterModem ? GroupBox2 : GroupBox1;
        const int y = 40 + 32 * (row.step - 1);
        QLineEdit* field =
            named(new QLineEdit(QString::fromLatin1(row.defaultCommand), box), row.fieldName);
        field->setGeometry(8, y, 89, 24);
        field->setFont(windowFont());
        this->*row.field = field;
        QPushButton* button =
            named(new QPushButton(QStringLiteral("Шаг %1").arg(row.step), box), row.buttonName);
        button->setGeometry(124, y, 70, 25);
        button->setFont(windowFont());
        this->*row.button = button;
    }

    // "Все шаги" stands above the column's step buttons, right of "AT-команды : ".
    for (auto [button, box, name] : {std::tuple{&Button25, GroupBox1, "Button25"},
                                     std::tuple{&Button26, GroupBox2, "Button26"}}) {
        *button = named(new QPushButton(QStringLiteral("Все шаги"), box), name);
        (*button)->setGeometry(124, 20, 70, 19);
        (*button)->setFont(windowFont());
    }

    Label3 = label(this, "Label3", QStringLiteral("Монитор обмена с GSM модемом: "), 472, 8);
    Label3->setFont(pixelFont(QStringLiteral("MS Sans Serif"), 13));
    Label3->adjustSize();

    Memo1 = named(new QPlainTextEdit(this), "Memo1");
    Memo1->setGeometry(472, 24, 225, 393);

    Memo2 = named(new QPlainTextEdit(this), "Memo2");
    Memo2->setGeometry(707, 23, 213, 394);
    Memo2->setFrameShape(QFrame::NoFrame);
    setBase(Memo2, QColor(kMoneyGreen));
    // Each line ends with a break, as in any memo that was filled line by line.
    Memo2->setPlainText(modemprep::helpTextLines().join(u'\n') + u'\n');

    MSComm1 = named(new TMSComm(this), "MSComm1");

    Timer1 = named(new QTimer(this), "Timer1");
    Timer1->setInterval(2000);
}
