#include "flowarc/form1_controls.h"

#include "flowarc/widgets/cached_groove_style.h"

#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QFont>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPalette>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QStyleFactory>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QWidget>
#include <algorithm>
#include <initializer_list>

namespace {

constexpr QRgb kBlack = qRgb(0, 0, 0);
constexpr QRgb kNavy = qRgb(0, 0, 128);
constexpr QRgb kLime = qRgb(0, 255, 0);
constexpr QRgb kMaroon = qRgb(128, 0, 0);
constexpr QRgb kLightYellow = qRgb(255, 255, 225);
constexpr QRgb kGradientCaption = qRgb(166, 202, 240);

struct Tint {
    QPalette::ColorRole role;
    QRgb colour;
};

// Text colours are left to the style for disabled controls, so that a disabled button still looks
// disabled; fills hold in every state. Only the given roles become the widget's own, the rest keep
// following the parent.
void setColours(QWidget* w, std::initializer_list<Tint> tints) {
    QPalette palette = w->palette();
    for (const Tint& tint : tints) {
        const bool isText = tint.role == QPalette::WindowText || tint.role == QPalette::Text ||
                            tint.role == QPalette::ButtonText;
        if (isText) {
            palette.setColor(QPalette::Active, tint.role, QColor(tint.colour));
            palette.setColor(QPalette::Inactive, tint.role, QColor(tint.colour));
        } else {
            palette.setColor(tint.role, QColor(tint.colour));
        }
    }
    w->setPalette(palette);
}

// The window was laid out for the fonts of Windows. Where they are missing, as on a Linux
// desktop, Liberation Sans (Arial's widths, close to MS Sans Serif's) and Liberation Mono
// (Courier New's) stand in, so that the captions keep fitting their controls.
QFont makeFont(const char* family, int pointSize, bool bold = false) {
    const QString original = QString::fromLatin1(family);
    QFont font(original, pointSize, bold ? QFont::Bold : QFont::Normal);
    const bool fixedPitch = original == QLatin1String("Courier New");
    font.setFamilies({original, fixedPitch ? QStringLiteral("Liberation Mono")
                                           : QStringLiteral("Liberation Sans")});
    return font;
}

template <class W> W* place(W* w, const char* name, int x, int y, int width, int height) {
    w->setObjectName(QString::fromLatin1(name));
    w->setGeometry(x, y, width, height);
    return w;
}

QString text(const char* utf8) {
    return QString::fromUtf8(utf8);
}

QGroupBox* group(QWidget* parent, const char* name, const char* title, int x, int y, int width,
                 int height) {
    return place(new QGroupBox(text(title), parent), name, x, y, width, height);
}

QPushButton* button(QWidget* parent, const char* name, const char* caption, int x, int y,
                    int width = 75, int height = 25) {
    return place(new QPushButton(text(caption), parent), name, x, y, width, height);
}

// A label without a width fits its caption, as an auto-sized label does; labels whose text grows
// at run time get a fixed width wide enough for the longest text they will show.
QLabel* label(QWidget* parent, const char* name, const char* caption, int x, int y, int width = 0) {
    auto* l = new QLabel(text(caption), parent);
    l->setObjectName(QString::fromLatin1(name));
    l->move(x, y);
    if (width > 0) {
        l->resize(width, l->sizeHint().height());
    } else {
        l->adjustSize();
    }
    return l;
}

// The lists are drop-down boxes with an editable text; typing a text of one's own must not add
// it to the list.
QComboBox* comboBox(QWidget* parent, const char* name, int x, int y, int width, int height) {
    auto* box = place(new QComboBox(parent), name, x, y, width, height);
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    return box;
}

QLineEdit* edit(QWidget* parent, const char* name, const char* content, int x, int y, int width,
                int height) {
    return place(new QLineEdit(text(content), parent), name, x, y, width, height);
}

QFrame* shape(QWidget* parent, const char* name, QRgb fill, int x, int y, int width, int height) {
    auto* s = place(new QFrame(parent), name, x, y, width, height);
    s->setFrameShape(QFrame::NoFrame);
    s->setAutoFillBackground(true);
    setColours(s, {{QPalette::Window, fill}});
    return s;
}

QCheckBox* checkBox(QWidget* parent, const char* name, const char* caption, bool checked, int x,
                    int y, int width, int height) {
    auto* box = place(new QCheckBox(text(caption), parent), name, x, y, width, height);
    box->setChecked(checked);
    return box;
}

QTimer* timer(QObject* parent, const char* name, int intervalMs) {
    auto* t = new QTimer(parent);
    t->setObjectName(QString::fromLatin1(name));
    t->setInterval(intervalMs);
    t->setSingleShot(false);
    return t;
}

void createLinkGroup(QWidget* frame, Form1Controls& c) {
    c.GroupBox15 = group(frame, "GroupBox15", "Параметры связи", 8, 8, 345, 153);
    QWidget* g = c.GroupBox15;

    c.Label43 = label(g, "Label43", "Скорость обмена :", 7, 20);
    c.ComboBox10 = comboBox(g, "ComboBox10", 126, 18, 100, 24);
    c.ComboBox10->addItems({text("600,N,8,1"), text("1200,N,8,1"), text("2400,N,8,1"),
                            text("4800,N,8,1"), text("9600,N,8,1"), text("19200,N,8,1"),
                            text("38400,N,8,1"), text("57600,N,8,1"), text("115200,N,8,1")});
    c.ComboBox10->setCurrentIndex(4);

    c.Label44 = label(g, "Label44", "Адрес прибора :", 10, 52);
    c.ComboBox11 = comboBox(g, "ComboBox11", 126, 50, 100, 24);
    for (int address = 0; address <= 255; ++address) {
        c.ComboBox11->addItem(QString::number(address));
    }
    c.ComboBox11->setCurrentIndex(1);

    c.Label45 = label(g, "Label45", "№ порта RS232:", 10, 84);
    c.ComboBox1 = comboBox(g, "ComboBox1", 128, 82, 66, 24);
    for (int port = 1; port <= 9; ++port) {
        c.ComboBox1->addItem(QString::number(port));
    }
    c.ComboBox1->setCurrentIndex(2);

    for (QLabel* caption : {c.Label43, c.Label44, c.Label45}) {
        caption->setFont(makeFont("Arial", 10));
        setColours(caption, {{QPalette::WindowText, kBlack}});
        caption->adjustSize();
    }
    for (QComboBox* box : {c.ComboBox10, c.ComboBox11, c.ComboBox1}) {
        setColours(box, {{QPalette::Base, kLightYellow}});
    }

    c.CheckBox2 = checkBox(g, "CheckBox2", "gsm", false, 240, 16, 49, 17);
    c.Button13 = button(g, "Button13", "Старт", 240, 40, 97, 33);
    c.Button14 = button(g, "Button14", "Стоп", 240, 80, 97, 33);
    c.Button14->setEnabled(false);

    c.ProgressBar1 = place(new QProgressBar(g), "ProgressBar1", 8, 120, 329, 17);
    c.ProgressBar1->setRange(0, 100);
    c.ProgressBar1->setValue(0);
    c.ProgressBar1->setTextVisible(false);
    // An opaque bar repaints alone; otherwise every step of a report repaints the group box
    // behind it, title and frame included.
    c.ProgressBar1->setAutoFillBackground(true);
    // A report moves the bar some thirty times; its groove is painted from a kept picture.
    // The box owns the style and deletes its children in the order they were made: the bar
    // goes before its style.
    auto* grooveStyle = new CachedGrooveStyle(QStyleFactory::create(QApplication::style()->name()));
    grooveStyle->setParent(g);
    c.ProgressBar1->setStyle(grooveStyle);

    c.Label49 = label(g, "Label49", "Label49", 8, 113);
    c.Label50 = label(g, "Label50", "Label50", 144, 113);
    c.Label51 = label(g, "Label51", "Label51", 280, 113);
    c.Label52 = label(g, "Label52", "_", 232, 97);
    for (QLabel* carrier : {c.Label49, c.Label50, c.Label51, c.Label52}) {
        carrier->setVisible(false);
    }
}

QGroupBox* valuesPage(QTabWidget* pages, QWidget*& page, QGroupBox*& box, const char* tab,
                      const char* pageName, const char* groupName, const char* title) {
    page = new QWidget;
    page->setObjectName(QString::fromLatin1(pageName));
    pages->addTab(page, text(tab));
    box = group(page, groupName, title, 8, 8, 289, 145);
    box->setFont(makeFont("Courier New", 10, true));
    return box;
}

struct ValueLabel {
    QLabel** target;
    const char* name;
    const char* caption;
};

void valueLabels(QWidget* box, std::initializer_list<ValueLabel> labels) {
    int y = 24;
    for (const ValueLabel& v : labels) {
        QLabel* l = place(new QLabel(text(v.caption), box), v.name, 16, y, 257, 20);
        l->setAutoFillBackground(true);
        setColours(l, {{QPalette::WindowText, kLime}, {QPalette::Window, kNavy}});
        *v.target = l;
        y += 28;
    }
}

void createValuesGroup(QWidget* frame, Form1Controls& c) {
    c.GroupBox17 = group(frame, "GroupBox17", "Текущие значения", 8, 176, 345, 289);
    QWidget* g = c.GroupBox17;
    c.Button4 = button(g, "Button4", "Считать значения", 16, 24, 233, 33);
    c.Button2 = button(g, "Button2", "Счит парам", 256, 24, 73, 33);
    c.Button2->setVisible(false);

    c.PageControl2 = place(new QTabWidget(g), "PageControl2", 16, 72, 313, 193);
    QTabWidget* pages = c.PageControl2;

    valueLabels(valuesPage(pages, c.pageGn, c.groupGn, "Gn", "pageGn", "groupGn", "Расход:"),
                {{&c.Label2, "Label2", "G1,м3/час:"},
                 {&c.Label3, "Label3", "G2,м3/час:"},
                 {&c.Label4, "Label4", "G3,м3/час:"},
                 {&c.Label5, "Label5", "G4,м3/час:"}});
    valueLabels(
        valuesPage(pages, c.pageVn, c.groupVn, "Vn", "pageVn", "groupVn", "Накопленный объем:"),
        {{&c.Label6, "Label6", "V1,м3:"},
         {&c.Label7, "Label7", "V2,м3:"},
         {&c.Label8, "Label8", "V3,м3:"},
         {&c.Label9, "Label9", "V4,м3:"}});
    // The design-time captions carry a Latin B; the run-time prefixes a Cyrillic one.
    valueLabels(
        valuesPage(pages, c.pageBn, c.groupBn, "Bn", "pageBn", "groupBn", "Время наработки:"),
        {{&c.Label10, "Label10", "B1,ч:"},
         {&c.Label11, "Label11", "B2,ч:"},
         {&c.Label12, "Label12", "B3,ч:"},
         {&c.Label13, "Label13", "B4,ч:"}});
    valueLabels(valuesPage(pages, c.pageTc, c.groupTc, "Tc", "pageTc", "groupTc", "Время сети:"),
                {{&c.Label42, "Label42", "Tс,ч:"}});

    c.pageD = new QWidget;
    c.pageD->setObjectName(QStringLiteral("pageD"));
    pages->addTab(c.pageD, text("D"));
    c.GroupBox11 = group(c.pageD, "GroupBox11", "Приборное дата и время:", 48, 9, 201, 81);
    c.GroupBox11->setFont(makeFont("Courier New", 10, true));
    c.Shape11 = shape(c.GroupBox11, "Shape11", kNavy, 8, 16, 185, 57);
    c.Label40 =
        place(new QLabel(text("Дата: 2007-12-31"), c.GroupBox11), "Label40", 16, 24, 128, 16);
    c.Label41 =
        place(new QLabel(text("Время:  12:34:56"), c.GroupBox11), "Label41", 16, 48, 128, 16);
    for (QLabel* clock : {c.Label40, c.Label41}) {
        setColours(clock, {{QPalette::WindowText, kLime}});
    }
    c.Button6 = button(c.pageD, "Button6", "Время ПК в прибор", 48, 97, 201, 49);

    pages->setCurrentWidget(c.pageD);
}

void createArchivesGroup(QWidget* frame, Form1Controls& c) {
    c.GroupBox14 = group(frame, "GroupBox14", "Архивы расходомера : ", 368, 16, 265, 241);
    c.GroupBox14->setFont(makeFont("Courier New", 10, true));

    c.Panel4 = place(new QFrame(c.GroupBox14), "Panel4", 8, 25, 209, 200);
    c.Panel4->setFrameStyle(QFrame::Panel | QFrame::Raised);
    QWidget* p = c.Panel4;
    c.Shape13 = shape(p, "Shape13", kGradientCaption, 23, 10, 162, 31);
    c.Label48 = label(p, "Label48", "Выбор даты:", 30, 14);
    c.Button9 = button(p, "Button9", "Часовые", 24, 80, 161, 25);
    c.Button11 = button(p, "Button11", "Суточные", 24, 120, 161, 25);
    c.Button12 = button(p, "Button12", "Месячные", 24, 160, 161, 25);
    // Stores for the report stamps, never meant to be seen.
    c.Edit2 = edit(p, "Edit2", "Edit2", 216, 80, 121, 24);
    c.Edit3 = edit(p, "Edit3", "Edit3", 216, 120, 121, 24);
    c.Edit3->setVisible(false);

    c.Button10 = button(c.GroupBox14, "Button10", "Button10", 288, 32, 49, 25);
    c.RichEdit2 = place(new QTextEdit(c.GroupBox14), "RichEdit2", 224, 64, 33, 161);
    c.RichEdit2->setPlainText(QStringLiteral("RichEdit2"));
    c.RichEdit2->setVisible(false);

    // Created after the group so that it lies over Panel4.
    c.DateTimePicker1 =
        place(new QDateEdit(QDate::currentDate(), frame), "DateTimePicker1", 400, 88, 161, 24);
    c.DateTimePicker1->setCalendarPopup(true);
    c.DateTimePicker1->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    // Month and day names in Russian, and weeks from Monday, whatever the system's locale.
    const QLocale russian(QLocale::Russian, QLocale::Russia);
    c.DateTimePicker1->setLocale(russian);
    c.DateTimePicker1->calendarWidget()->setLocale(russian);
    c.DateTimePicker1->calendarWidget()->setFirstDayOfWeek(Qt::Monday);
}

void createGsmGroup(QWidget* frame, Form1Controls& c) {
    c.GroupBox13 = group(frame, "GroupBox13", "GSM связь (CSD):", 369, 262, 264, 203);
    QWidget* g = c.GroupBox13;
    c.Label46 = label(g, "Label46", "Узел учета :", 8, 17);
    // The node directory fills the list later; until then only the prompt text stands.
    c.ComboBox3 = comboBox(g, "ComboBox3", 8, 34, 233, 24);
    c.ComboBox3->setEditText(text("Узел учета"));
    c.Edit1 = edit(g, "Edit1", "+79000000000", 8, 77, 233, 24);

    c.Button7 = button(g, "Button7", "Соединится", 7, 116, 114, 33);
    QFont underlined = c.Button7->font();
    underlined.setUnderline(true);
    c.Button7->setFont(underlined);
    setColours(c.Button7, {{QPalette::ButtonText, kMaroon}});
    c.Button7->setEnabled(false);
    c.Button8 = button(g, "Button8", "Разорвать связь", 128, 116, 113, 34);
    c.Button8->setEnabled(false);

    c.Label47 = label(g, "Label47", "Статус:", 8, 161, 248);
}

void createStatusBar(QWidget* form, Form1Controls& c) {
    c.StatusBar1 = place(new QStatusBar(form), "StatusBar1", 0, 520, 646, 25);
    // The window cannot be resized, so a size grip would only mislead.
    c.StatusBar1->setSizeGripEnabled(false);
    static constexpr int kWidths[4] = {90, 110, 90, 50};
    // The widest texts of the counter panels: five-digit counts.
    static constexpr const char* kWidestTexts[3] = {"№ запроса=23456", "Кол.таймаутов=23456",
                                                    "Кол.ошибок=23456"};
    constexpr int kTextPadding = 6;
    // What the bar's own layout gives a panel of its 25 pixels.
    constexpr int kPanelHeight = 20;
    for (int i = 0; i < 4; ++i) {
        auto* panel = new QLabel(QStringLiteral("Статус%1").arg(i + 1));
        panel->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
        if (i < 3) {
            c.StatusBar1->addWidget(panel);
            // Measured in the font the panel has in the bar, so that no desktop font cuts a
            // count.
            const int needed =
                panel->fontMetrics().horizontalAdvance(text(kWidestTexts[i])) + kTextPadding;
            // A fixed height as well: a panel of fixed size takes new counts without relaying
            // out the bar, which the status timer would otherwise do five times a second.
            panel->setFixedSize(std::max(kWidths[i], needed), kPanelHeight);
        } else {
            // The last panel runs on to the right edge, as the last part of a status bar does;
            // it carries the activity texts, which are longer than its nominal width.
            panel->setMinimumWidth(kWidths[i]);
            c.StatusBar1->addWidget(panel, 1);
        }
        c.statusPanels[i] = panel;
    }

    // What can be done with the report just written, and the whole of a status text that the
    // last panel cuts: from the bar's context menu, and from a small button at its right end
    // that shows once a report has been written.
    c.openReportFolder = new QAction(text("Открыть папку отчетов"), c.StatusBar1);
    c.openReportFolder->setObjectName(QStringLiteral("openReportFolder"));
    c.openReportInViewer = new QAction(text("Открыть отчет в просмотрщике"), c.StatusBar1);
    c.openReportInViewer->setObjectName(QStringLiteral("openReportInViewer"));
    c.showWholeStatus = new QAction(text("Показать сообщение целиком"), c.StatusBar1);
    c.showWholeStatus->setObjectName(QStringLiteral("showWholeStatus"));
    for (QAction* action : {c.openReportFolder, c.openReportInViewer})
        action->setEnabled(false);
    c.recordExchange = new QAction(text("Записывать обмен с прибором в файл"), c.StatusBar1);
    c.recordExchange->setObjectName(QStringLiteral("recordExchange"));
    c.recordExchange->setCheckable(true);
    c.StatusBar1->addActions(
        {c.openReportFolder, c.openReportInViewer, c.showWholeStatus, c.recordExchange});
    c.StatusBar1->setContextMenuPolicy(Qt::ActionsContextMenu);

    c.reportButton = new QToolButton(c.StatusBar1);
    c.reportButton->setObjectName(QStringLiteral("reportButton"));
    c.reportButton->setText(text("Отчет"));
    c.reportButton->setToolTip(text("Открыть папку отчетов или отчет в просмотрщике"));
    c.reportButton->setAutoRaise(true);
    c.reportButton->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(c.reportButton);
    menu->addActions({c.openReportFolder, c.openReportInViewer});
    c.reportButton->setMenu(menu);
    c.reportButton->setFixedHeight(kPanelHeight);
    c.StatusBar1->addPermanentWidget(c.reportButton);
    c.reportButton->setVisible(false);
}

void createOffscreenControls(QWidget* form, Form1Controls& c) {
    c.Memo2 = place(new QPlainTextEdit(QStringLiteral("Memo2"), form), "Memo2", 712, 8, 161, 481);
    c.Memo1 = place(new QPlainTextEdit(QStringLiteral("Memo1"), form), "Memo1", 1064, 40, 177, 65);
    c.Label1 = label(form, "Label1", "Label1", 1128, 48);
    c.Label1->setFont(makeFont("MS Sans Serif", 18));
    c.Label1->adjustSize();
    c.Button1 = button(form, "Button1", "Пусто", 1120, 0);
    c.Button5 = button(form, "Button5", "Button5", 1096, 112);
    c.Button3 = button(form, "Button3", "view_read", 1144, 160);
    c.CheckBox1 = checkBox(form, "CheckBox1", "CheckBox1", true, 1064, 200, 97, 17);
}

} // namespace

void createForm1Controls(QWidget* form, Form1Controls& c) {
    form->setWindowTitle(text("VQ530-4X АРХИВ V1.0"));
    form->setFont(makeFont("MS Sans Serif", 8));
    form->resize(646, 545);

    c.GroupBox16 = group(form, "GroupBox16", "", 8, 4, 649, 509);
    c.GroupBox16->setFont(makeFont("Arial", 10, true));
    setColours(
        c.GroupBox16,
        {{QPalette::WindowText, kNavy}, {QPalette::Text, kNavy}, {QPalette::ButtonText, kNavy}});

    createLinkGroup(c.GroupBox16, c);
    createValuesGroup(c.GroupBox16, c);
    createArchivesGroup(c.GroupBox16, c);
    createGsmGroup(c.GroupBox16, c);
    c.Button15 =
        button(c.GroupBox16, "Button15", "Записать параметры прибора в файл", 8, 472, 625, 25);
    c.RichEdit1 = place(new QTextEdit(c.GroupBox16), "RichEdit1", 664, 16, 185, 89);
    c.RichEdit1->setPlainText(QStringLiteral("RichEdit1"));

    createStatusBar(form, c);
    createOffscreenControls(form, c);

    c.Timer1 = timer(form, "Timer1", 200);
    c.Timer2 = timer(form, "Timer2", 35000);
    c.Timer3 = timer(form, "Timer3", 5000);
}
