/*
 * Lets the user open a readings store, pick a meter, an archive kind and a range of days, and see
 * the values as a table or a month's statement in a print preview. openStore() fills the list, and
 * chooseMeter(), setPeriod() and the controls all lead to showValues(), which reads the store and
 * rebuilds the table model from scratch. Row i of the list stands for entry i of meters_, and the
 * methods rely on that match to find the chosen meter. Code that sets several controls blocks
 * their signals so that each change does not start another read.
 */
#include "flowview/window/store_window.h"

#include "flowview/statement/statement_document.h"
#include "flowview/store/store_csv.h"
#include "flowview/window/store_table_model.h"
#include "store/readings_store.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QMenuBar>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QSet>
#include <QSplitter>
#include <QStatusBar>
#include <QTableView>
#include <QTextDocument>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace flowview {

namespace {

struct KindChoice {
    const char* name;
    const char* title;
};

// The names become the combo box's item data and from there the kind in the reading filter.
// expectedPeriods() tells hour, month and day-end by these spellings and treats other names as
// daily.
const KindChoice kinds[] = {
    {"hour", "Часовые"},
    {"day", "Суточные"},
    {"month", "Месячные"},
    {"day-end", "Итоговые на конец суток"},
};

// Longer ranges are shown as stored, without their gaps filled in.
constexpr int maxExpectedPeriods = 24 * 400;

} // namespace

// The table model uses this colour too, so a missing answer looks the same in the list and in the
// table.
QColor unansweredColour() {
    return QColor(255, 205, 205);
}

QString unansweredText() {
    return QStringLiteral("нет ответа прибора");
}

QString missingText() {
    return QStringLiteral("нет данных в хранилище");
}

// Gives the period starts that ought to have a row, in order; an invalid or reversed range gives
// none. The texts must be spelled as the store spells periodStart, because row keys are made from
// both: a different spelling would put a reading on a second row beside its empty one.
QStringList expectedPeriods(const QString& kind, const QDate& from, const QDate& to) {
    QStringList periods;
    if (!from.isValid() || !to.isValid() || from > to)
        return periods;
    if (kind == u"month") {
        // Starting from the first of the month keeps a month the range only touches: 15 January to
        // 2 March gives January, February and March.
        for (QDate month(from.year(), from.month(), 1); month <= to; month = month.addMonths(1))
            periods << store::dayStart(month);
        return periods;
    }
    // The limit is tested once a day, so a day's hours are added whole. Hours stop after 400 days
    // (9600 periods), daily kinds after 9600 days; later periods get a row only if the store has a
    // reading for them.
    for (QDate day = from; day <= to && periods.size() < maxExpectedPeriods; day = day.addDays(1)) {
        const QString date = day.toString(u"yyyy-MM-dd");
        if (kind == u"hour") {
            for (int hour = 0; hour < 24; ++hour)
                periods << date + QStringLiteral("T%1:00:00").arg(hour, 2, 10, QLatin1Char('0'));
        } else if (kind == u"day-end") {
            periods << date + QStringLiteral("T23:59:59");
        } else {
            periods << store::dayStart(day);
        }
    }
    return periods;
}

StoreWindow::StoreWindow(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("flowview — хранилище показаний"));
    resize(1000, 640);

    list_ = new QTreeWidget;
    list_->setColumnCount(4);
    list_->setHeaderLabels({QStringLiteral("Узел"), QStringLiteral("Счётчик"),
                            QStringLiteral("Последнее чтение"), QStringLiteral("Без ответа")});
    list_->setRootIsDecorated(false);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);

    kind_ = new QComboBox;
    for (const KindChoice& kind : kinds)
        kind_->addItem(QString::fromUtf8(kind.title), QString::fromLatin1(kind.name));
    from_ = new QDateEdit;
    to_ = new QDateEdit;
    for (QDateEdit* edit : {from_, to_}) {
        edit->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
        edit->setCalendarPopup(true);
        edit->setDate(QDate::currentDate());
    }
    auto* controls = new QHBoxLayout;
    controls->addWidget(new QLabel(QStringLiteral("Архив:")));
    controls->addWidget(kind_);
    controls->addWidget(new QLabel(QStringLiteral("с")));
    controls->addWidget(from_);
    controls->addWidget(new QLabel(QStringLiteral("по")));
    controls->addWidget(to_);
    allNodes_ = new QCheckBox(QStringLiteral("Все узлы"));
    controls->addWidget(allNodes_);
    controls->addStretch();

    // The view does not take ownership of its model, so the window is made its parent.
    values_ = new StoreTableModel(this);
    table_ = new QTableView;
    table_->setModel(values_);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Rows of one height: the view then lays out a month of a fleet without asking each row.
    table_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);

    auto* right = new QWidget;
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->addLayout(controls);
    rightLayout->addWidget(table_);

    auto* splitter = new QSplitter;
    splitter->addWidget(list_);
    splitter->addWidget(right);
    splitter->setStretchFactor(1, 1);
    setCentralWidget(splitter);

    buildMenus();
    // Connected last: filling the combo box and setting the dates above would otherwise call
    // showValues() before the table model exists.
    connect(list_, &QTreeWidget::currentItemChanged, this, [this] { showValues(); });
    connect(kind_, &QComboBox::currentIndexChanged, this, [this] { showValues(); });
    connect(from_, &QDateEdit::dateChanged, this, [this] { showValues(); });
    connect(to_, &QDateEdit::dateChanged, this, [this] { showValues(); });
    connect(allNodes_, &QCheckBox::toggled, this, [this] { showValues(); });
    statusBar()->showMessage(QStringLiteral("Хранилище не открыто"));
}

StoreWindow::~StoreWindow() = default;

void StoreWindow::buildMenus() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("Файл"));
    file->addAction(QStringLiteral("Открыть хранилище…"), this, &StoreWindow::openStoreDialog);
    file->addAction(QStringLiteral("Ведомость за месяц…"), this, &StoreWindow::statementDialog);
    file->addSeparator();
    file->addAction(QStringLiteral("Закрыть"), this, &QWidget::close);
}

// True means an address was entered, not that the store opened; openStore() reports a failure in
// the status bar.
bool StoreWindow::openStoreDialog() {
    bool ok = false;
    const QString url = QInputDialog::getText(
        this, QStringLiteral("Открыть хранилище"),
        QStringLiteral("Файл SQLite или адрес postgresql://пользователь@сервер/база:"),
        QLineEdit::Normal, store_ ? store_->location().display() : QString(), &ok);
    if (!ok || url.trimmed().isEmpty())
        return false;
    openStore(url.trimmed());
    return true;
}

// `problem` must not be null here, unlike in openStore(), since a failure writes to it unchecked.
std::optional<statement::MonthStatement> StoreWindow::monthStatement(const QDate& month,
                                                                     QString* problem) const {
    if (!store_) {
        *problem = QStringLiteral("Хранилище не открыто");
        return std::nullopt;
    }
    QStringList nodes;
    const int row = list_->currentItem() ? list_->indexOfTopLevelItem(list_->currentItem()) : -1;
    // The list stays empty when all nodes are asked for or no row is current. A meter on a direct
    // line adds its empty node name, which makes a list of one entry, not an empty list.
    if (!allNodes_->isChecked() && row >= 0 && row < meters_.size())
        nodes << meters_[row].node;
    QString error;
    QString russian;
    auto built = statement::buildStatement(store_->database(), month, nodes, &error, &russian);
    if (!built)
        *problem = QStringLiteral("Ведомость не составлена: %1").arg(russian);
    return built;
}

bool StoreWindow::statementDialog() {
    bool ok = false;
    // The previous month is offered. addMonths() clamps the day, so 31 March 2024 goes to 29
    // February and the field shows 2024-02.
    const QString text = QInputDialog::getText(
        this, QStringLiteral("Ведомость за месяц"), QStringLiteral("Месяц (ГГГГ-ММ):"),
        QLineEdit::Normal, QDate::currentDate().addMonths(-1).toString(u"yyyy-MM"), &ok);
    if (!ok)
        return false;
    const auto month = statement::parseMonth(text.trimmed());
    if (!month) {
        statusBar()->showMessage(QStringLiteral("Месяц указывается как ГГГГ-ММ, например 2024-05"));
        return false;
    }
    QString problem;
    const auto built = monthStatement(*month, &problem);
    if (!built) {
        statusBar()->showMessage(problem);
        return false;
    }
    QTextDocument document;
    statement::fillDocument(document, *built);
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageOrientation(QPageLayout::Landscape);
    QPrintPreviewDialog preview(&printer, this);
    preview.setWindowTitle(QStringLiteral("Ведомость за месяц"));
    // The preview asks for the pages again whenever it repaints. The handler may hold the local
    // document by reference because exec() returns only once the dialog is closed.
    connect(&preview, &QPrintPreviewDialog::paintRequested, this,
            [&document](QPrinter* target) { document.print(target); });
    preview.exec();
    return true;
}

// Everything is read into locals first, and store_ and the list change only when the store opened
// and both lists were read. On failure the store shown before stays in use, and `problem`, if
// given, gets the same text as the status bar.
bool StoreWindow::openStore(const QString& url, QString* problem) {
    QString error;
    std::unique_ptr<store::ReadingsStore> opened;
    std::optional<QList<store::MeterSummary>> meters;
    std::optional<QList<store::NodeCall>> calls;
    if (const auto location = store::parseStoreLocation(url, &error)) {
        opened = openStoreForReading(*location, &error);
        if (opened)
            meters = store::listMeters(opened->database(), &error);
        if (meters)
            calls = store::listLastCalls(opened->database(), &error);
    }
    if (!opened || !meters || !calls) {
        const QString text = QStringLiteral("Хранилище не открыто: %1").arg(error);
        statusBar()->showMessage(text);
        if (problem)
            *problem = text;
        return false;
    }
    store_ = std::move(opened);
    meters_ = *meters;
    // Held to the end of the function. Without it clear() could report a changed current item and
    // run showValues() while meters_ is already new and the list is half filled.
    const QSignalBlocker blocker(list_);
    list_->clear();
    for (const store::MeterSummary& meter : meters_) {
        auto* item = new QTreeWidgetItem(list_);
        item->setText(0, meter.node.isEmpty() ? QStringLiteral("прямая линия") : meter.node);
        item->setText(1, meter.serial);
        item->setText(2, QString(meter.lastRead).replace(u'T', u' '));
        item->setText(3, QString::number(meter.unanswered));
        if (meter.unanswered > 0) {
            item->setBackground(3, unansweredColour());
            item->setToolTip(3, unansweredText());
        }
    }
    // A node called every night whose meter never gave a value has no meter to be listed
    // under: it comes last, marked, so that the morning's list does not hide it.
    QSet<QString> listedNodes;
    for (const store::MeterSummary& meter : meters_)
        listedNodes.insert(meter.node);
    // Taken before the silent nodes are appended, so that the status bar counts only the meters
    // the store listed.
    const qsizetype meterCount = meters_.size();
    for (const store::NodeCall& call : *calls) {
        if (listedNodes.contains(call.node))
            continue;
        store::MeterSummary silent;
        silent.node = call.node;
        // The entry is appended together with its list item to keep the two aligned. Its serial
        // and last read stay empty, so chooseMeter() leaves the dates alone for such a row.
        meters_ << silent;
        auto* item = new QTreeWidgetItem(list_);
        item->setText(0, call.node);
        item->setText(2, QStringLiteral("—"));
        const QString why = QStringLiteral("ни один вызов узла не дал значений прибора; "
                                           "последний вызов: %1")
                                .arg(QString(call.lastCall).replace(u'T', u' '));
        for (int column = 0; column < list_->columnCount(); ++column) {
            item->setBackground(column, unansweredColour());
            item->setToolTip(column, why);
        }
    }
    for (int column = 0; column < list_->columnCount(); ++column)
        list_->resizeColumnToContents(column);
    setWindowTitle(QStringLiteral("flowview — %1").arg(store_->location().display()));
    statusBar()->showMessage(QStringLiteral("Хранилище %1: счётчиков %2")
                                 .arg(store_->location().display())
                                 .arg(meterCount));
    // With an empty list chooseMeter() is not called, and the previous store's values would stay
    // in the table.
    values_->clear();
    if (!meters_.isEmpty())
        chooseMeter(0);
    return true;
}

void StoreWindow::chooseMeter(int row) {
    if (row < 0 || row >= list_->topLevelItemCount()) {
        list_->setCurrentItem(nullptr);
        showValues();
        return;
    }
    // A night's read gives the day before it: that day is shown first.
    const QDateTime lastRead = QDateTime::fromString(meters_.at(row).lastRead, Qt::ISODate);
    if (lastRead.isValid()) {
        // Blocked so that moving the two dates does not read the store twice. A last read on 2 May
        // sets both to 1 May; clicking a row in the list does not come through here and keeps the
        // dates.
        const QSignalBlocker fromBlocker(from_);
        const QSignalBlocker toBlocker(to_);
        from_->setDate(lastRead.date().addDays(-1));
        to_->setDate(lastRead.date().addDays(-1));
    }
    list_->setCurrentItem(list_->topLevelItem(row));
    // Called directly because setCurrentItem() sends no signal when the row is already current or
    // when openStore() has blocked the list.
    showValues();
}

void StoreWindow::setPeriod(const QString& kind, const QDate& from, const QDate& to) {
    {
        // The blockers end with this inner scope, so the three changes lead to the single read
        // below. A kind the combo box does not have leaves the current one in place.
        const QSignalBlocker kindBlocker(kind_);
        const QSignalBlocker fromBlocker(from_);
        const QSignalBlocker toBlocker(to_);
        const int index = kind_->findData(kind);
        if (index >= 0)
            kind_->setCurrentIndex(index);
        from_->setDate(from);
        to_->setDate(to);
    }
    showValues();
}

void StoreWindow::showAllNodes(bool all) {
    // The toggled signal refills the table, and it comes only if the state really changes.
    allNodes_->setChecked(all);
}

void StoreWindow::showValues() {
    // From here each way out has to pass through abandon() or finish(), or the model's reset stays
    // open.
    values_->start();
    const bool all = allNodes_->isChecked();
    QTreeWidgetItem* current = list_->currentItem();
    const int chosen = current ? list_->indexOfTopLevelItem(current) : -1;
    if (!store_ || (!all && (chosen < 0 || chosen >= meters_.size()))) {
        values_->abandon();
        return;
    }
    store::ReadingFilter filter;
    if (!all) {
        filter.node = meters_.at(chosen).node;
        filter.serial = meters_.at(chosen).serial;
    }
    filter.kind = kind_->currentData().toString();
    // A month's record starts on its first day, which a range of days may begin after: every
    // month the days touch is a row, and the store's record of it is its value.
    const QDate from = from_->date();
    filter.from =
        store::dayStart(filter.kind == u"month" ? QDate(from.year(), from.month(), 1) : from);
    // The bound is the start of the day after the last one chosen, since that day's records run up
    // to T23:59:59. For a last day of 1 May it is the start of 2 May.
    filter.until = store::dayStart(to_->date().addDays(1));

    // A row per (meter and) period, every period of the days chosen among them, and a column
    // per (channel, quantity); both sorted.
    const auto rowKey = [all](const QString& node, const QString& serial, const QString& period) {
        // The separator keeps node "A" with serial "11" apart from node "A1" with serial "1". As
        // 0x1f sorts before printable characters, the rows go by node, then serial, then period,
        // and a node whose name begins another's comes before it.
        return all ? node + QChar(0x1f) + serial + QChar(0x1f) + period : period;
    };
    const auto rowLabel = [all](const QString& node, const QString& serial, const QString& period) {
        const QString time = QString(period).replace(u'T', u' ');
        return all ? QStringLiteral("%1 · %2 · %3")
                         .arg(node.isEmpty() ? QStringLiteral("прямая линия") : node, serial, time)
                   : time;
    };
    const QStringList expected = expectedPeriods(filter.kind, from_->date(), to_->date());
    // Rows are announced before reading, so a meter or a silent node without any readings still
    // gets its periods, and gaps show as missing cells.
    for (int m = 0; m < meters_.size(); ++m) {
        if (!all && m != chosen)
            continue;
        for (const QString& period : expected)
            values_->expectRow(rowKey(meters_.at(m).node, meters_.at(m).serial, period),
                               rowLabel(meters_.at(m).node, meters_.at(m).serial, period));
    }
    QString error;
    const bool read = store::readReadings(
        store_->database(), filter,
        [&](const store::ReadingRow& reading) {
            // A reading of a period that was not announced adds its own row. The order of arrival
            // does not matter, as finish() sorts.
            values_->add(
                rowKey(reading.node, reading.serial, reading.periodStart),
                [&] { return rowLabel(reading.node, reading.serial, reading.periodStart); },
                reading);
            return true;
        },
        &error, store::RowOrder::AsFound);
    if (!read) {
        // Readings already added before the error are dropped, so a partly read table is not
        // shown.
        values_->abandon();
        statusBar()->showMessage(
            QStringLiteral("Хранилище %1: %2").arg(store_->location().display(), error));
        return;
    }
    values_->finish();
    table_->resizeColumnsToContents();
    // `chosen` may be -1 when all nodes are shown; the conditional looks up the meter only in the
    // other case, where the check at the top has proved the index.
    statusBar()->showMessage(
        QStringLiteral("%1: значений %2, без ответа %3, сомнительных %4, нет данных %5")
            .arg(all ? QStringLiteral("Все узлы")
                     : QStringLiteral("Счётчик %1").arg(meters_.at(chosen).serial))
            .arg(values_->values())
            .arg(values_->unanswered())
            .arg(values_->flagged())
            .arg(values_->missing()));
}

} // namespace flowview
