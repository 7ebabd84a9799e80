#include "flowview/window/store_window.h"

#include "flowview/store/store_csv.h"
#include "store/readings_store.h"

#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QMap>
#include <QMenuBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace flowview {

namespace {

struct KindChoice {
    const char* name;
    const char* title;
};

const KindChoice kinds[] = {
    {"hour", "Часовые"},
    {"day", "Суточные"},
    {"month", "Месячные"},
    {"day-end", "Итоговые на конец суток"},
};

const QColor unansweredColour(255, 205, 205);

} // namespace

QString unansweredText() {
    return QStringLiteral("нет ответа прибора");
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
    controls->addStretch();

    table_ = new QTableWidget;
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);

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
    connect(list_, &QTreeWidget::currentItemChanged, this, [this] { showValues(); });
    connect(kind_, &QComboBox::currentIndexChanged, this, [this] { showValues(); });
    connect(from_, &QDateEdit::dateChanged, this, [this] { showValues(); });
    connect(to_, &QDateEdit::dateChanged, this, [this] { showValues(); });
    statusBar()->showMessage(QStringLiteral("Хранилище не открыто"));
}

StoreWindow::~StoreWindow() = default;

void StoreWindow::buildMenus() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("Файл"));
    file->addAction(QStringLiteral("Открыть хранилище…"), this, &StoreWindow::openStoreDialog);
    file->addSeparator();
    file->addAction(QStringLiteral("Закрыть"), this, &QWidget::close);
}

void StoreWindow::openStoreDialog() {
    bool ok = false;
    const QString url = QInputDialog::getText(
        this, QStringLiteral("Открыть хранилище"),
        QStringLiteral("Файл SQLite или адрес postgresql://пользователь@сервер/база:"),
        QLineEdit::Normal, store_ ? store_->location().display() : QString(), &ok);
    if (ok && !url.trimmed().isEmpty())
        openStore(url.trimmed());
}

bool StoreWindow::openStore(const QString& url, QString* problem) {
    QString error;
    std::unique_ptr<store::ReadingsStore> opened;
    std::optional<QList<store::MeterSummary>> meters;
    if (const auto location = store::parseStoreLocation(url, &error)) {
        opened = openStoreForReading(*location, &error);
        if (opened)
            meters = store::listMeters(opened->database(), &error);
    }
    if (!opened || !meters) {
        const QString text = QStringLiteral("Хранилище не открыто: %1").arg(error);
        statusBar()->showMessage(text);
        if (problem)
            *problem = text;
        return false;
    }
    store_ = std::move(opened);
    meters_ = *meters;
    const QSignalBlocker blocker(list_);
    list_->clear();
    for (const store::MeterSummary& meter : meters_) {
        auto* item = new QTreeWidgetItem(list_);
        item->setText(0, meter.node.isEmpty() ? QStringLiteral("прямая линия") : meter.node);
        item->setText(1, meter.serial);
        item->setText(2, QString(meter.lastRead).replace(u'T', u' '));
        item->setText(3, QString::number(meter.unanswered));
        if (meter.unanswered > 0) {
            item->setBackground(3, unansweredColour);
            item->setToolTip(3, unansweredText());
        }
    }
    for (int column = 0; column < list_->columnCount(); ++column)
        list_->resizeColumnToContents(column);
    setWindowTitle(QStringLiteral("flowview — %1").arg(store_->location().display()));
    statusBar()->showMessage(QStringLiteral("Хранилище %1: счётчиков %2")
                                 .arg(store_->location().display())
                                 .arg(meters_.size()));
    table_->clear();
    table_->setRowCount(0);
    table_->setColumnCount(0);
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
        const QSignalBlocker fromBlocker(from_);
        const QSignalBlocker toBlocker(to_);
        from_->setDate(lastRead.date().addDays(-1));
        to_->setDate(lastRead.date());
    }
    list_->setCurrentItem(list_->topLevelItem(row));
    showValues();
}

void StoreWindow::setPeriod(const QString& kind, const QDate& from, const QDate& to) {
    {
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

void StoreWindow::showValues() {
    table_->clear();
    table_->setRowCount(0);
    table_->setColumnCount(0);
    QTreeWidgetItem* current = list_->currentItem();
    if (!store_ || !current)
        return;
    const int row = list_->indexOfTopLevelItem(current);
    if (row < 0 || row >= meters_.size())
        return;
    store::ReadingFilter filter;
    filter.node = meters_.at(row).node;
    filter.serial = meters_.at(row).serial;
    filter.kind = kind_->currentData().toString();
    filter.from = store::dayStart(from_->date());
    filter.until = store::dayStart(to_->date().addDays(1));

    // A row per period, a column per (channel, quantity), each in the order first met.
    QList<store::ReadingRow> rows;
    QString error;
    const bool read = store::readReadings(
        store_->database(), filter,
        [&](const store::ReadingRow& reading) {
            rows << reading;
            return true;
        },
        &error);
    if (!read) {
        statusBar()->showMessage(
            QStringLiteral("Хранилище %1: %2").arg(store_->location().display(), error));
        return;
    }
    QMap<QString, int> periods;
    QMap<QPair<int, QString>, QString> columns;
    for (const store::ReadingRow& reading : rows) {
        periods.insert(reading.periodStart, 0);
        columns.insert({reading.channel, reading.quantity},
                       QStringLiteral("%1%2, %3")
                           .arg(reading.quantity)
                           .arg(reading.channel == 0 ? QString() : QString::number(reading.channel))
                           .arg(reading.unit));
    }
    int index = 0;
    for (auto it = periods.begin(); it != periods.end(); ++it)
        it.value() = index++;
    QMap<QPair<int, QString>, int> columnIndex;
    QStringList headers;
    for (auto it = columns.cbegin(); it != columns.cend(); ++it) {
        columnIndex.insert(it.key(), int(headers.size()));
        headers << it.value();
    }
    table_->setRowCount(int(periods.size()));
    table_->setColumnCount(int(headers.size()));
    table_->setHorizontalHeaderLabels(headers);
    QStringList periodLabels;
    for (auto it = periods.cbegin(); it != periods.cend(); ++it)
        periodLabels << QString(it.key()).replace(u'T', u' ');
    table_->setVerticalHeaderLabels(periodLabels);
    int unanswered = 0;
    for (const store::ReadingRow& reading : rows) {
        auto* item = new QTableWidgetItem;
        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        if (reading.answered && reading.value) {
            item->setText(storeCsvNumber(*reading.value));
        } else if (!reading.answered) {
            ++unanswered;
            item->setText(QStringLiteral("—"));
            item->setBackground(unansweredColour);
            item->setToolTip(unansweredText());
        }
        table_->setItem(periods.value(reading.periodStart),
                        columnIndex.value({reading.channel, reading.quantity}), item);
    }
    table_->resizeColumnsToContents();
    statusBar()->showMessage(QStringLiteral("Счётчик %1: значений %2, без ответа %3")
                                 .arg(meters_.at(row).serial)
                                 .arg(rows.size())
                                 .arg(unanswered));
}

} // namespace flowview
