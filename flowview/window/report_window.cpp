/*
 * Turns chosen or dropped paths into report blocks and shows them as a list, tables and a plot.
 * Paths go through openPaths, which sends frame traces to windows of their own, parses the rest
 * into blocks_ and has refreshList rebuild the rows. Each row carries the index of its block, so
 * the list can be sorted freely while blocks_ stays in reading order. A change of the current row
 * or of the selection ends in showSelection, which fills both tables and the plot from
 * shownBlocks. Pointers and row indexes into blocks_ hold only until openPaths changes it, so that
 * method drops shown_ and rebuilds the list.
 */
#include "flowview/window/report_window.h"

#include "flowview/report/csv_export.h"
#include "flowview/report/csv_output.h"
#include "flowview/report/report_file_name.h"
#include "flowview/report/report_paths.h"
#include "flowview/report/trace_file.h"
#include "flowview/window/block_chart.h"
#include "flowview/window/block_table.h"
#include "flowview/window/node_names.h"
#include "flowview/window/store_window.h"
#include "flowview/window/trace_window.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QSet>
#include <QSplitter>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace flowview {

namespace {

// The order matters twice: it is the order of the header labels, and ReportItem compares from the
// clicked column up to LineColumn, which must stay last.
enum ListColumn { MeterColumn, KindColumn, PeriodColumn, FileColumn, LineColumn };
// Holds a block's index in blocks_, kept on MeterColumn of its row; row numbers will not do, since
// sorting changes them.
constexpr int blockRole = Qt::UserRole;

// Sorts by the column clicked, then by the columns after it (meter, kind, period, file,
// line), the line as a number.
class ReportItem : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    // Columns left of the sorted one are not compared: sorting by period breaks ties by file and
    // then by line.
    bool operator<(const QTreeWidgetItem& other) const override {
        const int first = treeWidget() ? treeWidget()->sortColumn() : MeterColumn;
        for (int column = first; column <= LineColumn; ++column) {
            const int order =
                column == LineColumn
                    ? int(text(column).toLongLong() > other.text(column).toLongLong()) -
                          int(text(column).toLongLong() < other.text(column).toLongLong())
                    : text(column).localeAwareCompare(other.text(column));
            if (order != 0)
                return order < 0;
        }
        // Rows equal in every compared column are not less than each other, as a sort's ordering
        // requires.
        return false;
    }
};

// There is no default branch, so a compiler can warn when a new refusal lacks its text. None gives
// an empty string; exportCsv asks only about real refusals.
QString refusalTitle(OutputRefusal refusal) {
    switch (refusal) {
    case OutputRefusal::None:
        break;
    case OutputRefusal::ReportFile:
        return QStringLiteral("это файл отчёта");
    case OutputRefusal::InputFile:
        return QStringLiteral("это один из читаемых файлов");
    case OutputRefusal::Folder:
        return QStringLiteral("это папка");
    case OutputRefusal::Device:
        return QStringLiteral("это устройство");
    case OutputRefusal::Fifo:
        return QStringLiteral("это канал (FIFO)");
    case OutputRefusal::Socket:
        return QStringLiteral("это сокет");
    case OutputRefusal::NotRegular:
        return QStringLiteral("это не обычный файл");
    }
    return {};
}

} // namespace

ReportWindow::ReportWindow(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("Просмотр отчётов VQ530-4"));
    setAcceptDrops(true);
    resize(1280, 800);

    list_ = new QTreeWidget;
    list_->setObjectName(QStringLiteral("reportList"));
    list_->setHeaderLabels({QStringLiteral("Расходомер"), QStringLiteral("Отчёт"),
                            QStringLiteral("Период"), QStringLiteral("Файл"),
                            QStringLiteral("Строка")});
    list_->setRootIsDecorated(false);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setSortingEnabled(true);
    list_->sortByColumn(MeterColumn, Qt::AscendingOrder);
    // One click can send both signals. showCurrent also leaves the message tab, while
    // showSelection only refills the views, and shown_ keeps the second of the two calls from
    // filling them again.
    connect(list_, &QTreeWidget::currentItemChanged, this, &ReportWindow::showCurrent);
    connect(list_, &QTreeWidget::itemSelectionChanged, this, &ReportWindow::showSelection);

    chart_ = new BlockChartView;
    chart_->setObjectName(QStringLiteral("chartView"));
    // Files dropped anywhere go to the window, not to the plot's scene.
    chart_->setAcceptDrops(false);
    connect(chart_, &BlockChartView::pointHovered, this,
            [this](const QString& text) { statusBar()->showMessage(text, 5000); });
    auto* toggles = new QHBoxLayout;
    // Channels count from 0 in the chart and from 1 in the labels and object names. Each lambda
    // keeps its own copy of the number, as the loop variable is gone by the time a box is toggled.
    for (int channel = 0; channel < BlockChartView::channelCount; ++channel) {
        auto* box = new QCheckBox(QStringLiteral("Канал %1").arg(channel + 1));
        box->setObjectName(QStringLiteral("channel%1").arg(channel + 1));
        box->setChecked(true);
        connect(box, &QCheckBox::toggled, this,
                [this, channel](bool on) { chart_->setChannelVisible(channel, on); });
        toggles->addWidget(box);
        channels_.append(box);
    }
    separateAxes_ = new QCheckBox(QStringLiteral("Отдельная ось для каждого канала"));
    separateAxes_->setObjectName(QStringLiteral("separateAxes"));
    connect(separateAxes_, &QCheckBox::toggled, chart_, &BlockChartView::setSeparateAxes);
    toggles->addWidget(separateAxes_);
    toggles->addStretch();
    auto* plot = new QWidget;
    auto* plotLayout = new QVBoxLayout(plot);
    plotLayout->setContentsMargins(0, 0, 0, 0);
    plotLayout->addLayout(toggles);
    plotLayout->addWidget(chart_);

    table_ = new QTableWidget;
    table_->setObjectName(QStringLiteral("blockTable"));
    summary_ = new QTableWidget;
    summary_->setObjectName(QStringLiteral("summaryTable"));
    log_ = new QPlainTextEdit;
    log_->setObjectName(QStringLiteral("messageLog"));
    log_->setReadOnly(true);
    log_->setAcceptDrops(false);
    tabs_ = new QTabWidget;
    tabs_->addTab(table_, QStringLiteral("Таблица"));
    tabs_->addTab(summary_, QStringLiteral("Интеграторы"));
    tabs_->addTab(log_, QStringLiteral("Сообщения"));

    auto* right = new QSplitter(Qt::Vertical);
    right->addWidget(plot);
    right->addWidget(tabs_);
    right->setStretchFactor(0, 3);
    right->setStretchFactor(1, 2);
    auto* main = new QSplitter(Qt::Horizontal);
    main->addWidget(list_);
    main->addWidget(right);
    main->setStretchFactor(1, 1);
    // 430 and 850 add up to the 1280 of the window's first width; after that the stretch factor
    // gives extra width to the right side.
    main->setSizes({430, 850});
    setCentralWidget(main);

    buildMenus();
    updateStatus();
}

void ReportWindow::buildMenus() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("Файл"));
    QAction* open =
        file->addAction(QStringLiteral("Открыть…"), this, &ReportWindow::openFilesDialog);
    open->setShortcut(QKeySequence::Open);
    file->addAction(QStringLiteral("Открыть папку…"), this, &ReportWindow::openFolderDialog);
    file->addAction(QStringLiteral("Открыть хранилище…"), this, [this] {
        // The store opens in a window of its own, which closes with it.
        auto* window = new StoreWindow(this);
        window->setWindowFlag(Qt::Window);
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->show();
        // False means that no address was given, so the empty window goes away. An address that
        // fails to open still returns true, and the window stays with the reason in its status
        // bar.
        if (!window->openStoreDialog())
            window->close();
    });
    file->addSeparator();
    file->addAction(QStringLiteral("Экспорт в CSV…"), this, &ReportWindow::exportDialog);
    QAction* save =
        file->addAction(QStringLiteral("Сохранить график…"), this, &ReportWindow::savePlotDialog);
    save->setShortcut(QKeySequence::Save);
    file->addSeparator();
    QAction* quit = file->addAction(QStringLiteral("Выход"), this, &QWidget::close);
    quit->setShortcut(QKeySequence::Quit);

    QMenu* view = menuBar()->addMenu(QStringLiteral("Вид"));
    view->addAction(QStringLiteral("Сбросить масштаб"), this, [this] { chart_->resetZoom(); });

    QMenu* help = menuBar()->addMenu(QStringLiteral("Справка"));
    help->addAction(QStringLiteral("О программе"), this, [this] {
        QMessageBox::about(
            this, QStringLiteral("О программе"),
            QStringLiteral("flowview %1\nПросмотр отчётов расходомера VQ530-4: таблицы, графики, "
                           "экспорт в CSV.\n\nВыделите область графика мышью, чтобы увеличить; "
                           "правая кнопка или колесо — уменьшить.")
                .arg(QCoreApplication::applicationVersion()));
    });
}

// The steps depend on their order: expand the paths, take out traces, make the paths absolute,
// drop old blocks, parse, and only then rebuild the list. An empty list, as from a cancelled
// dialog, returns at once, which also keeps paths.last() below valid.
void ReportWindow::openPaths(const QStringList& paths) {
    if (paths.isEmpty())
        return;
    // Years of reports take a moment to read.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Serves both the search for files and the parsing. The count adds up over all calls and is
    // what the status bar shows as remarks.
    const auto onMessage = [this](const ParseMessage& message) {
        ++problems_;
        log_->appendPlainText(message.windowText());
    };
    QStringList files = expandReportPaths(paths, onMessage);
    // A frame trace, known by its content, opens as a table in a window of its own.
    files.removeIf([this](const QString& file) {
        // The name is tested first: a file with a report suffix stays a report and is never tested
        // for trace content.
        if (hasReportSuffix(QFileInfo(file).fileName()) || !isTraceFile(file))
            return false;
        auto* window = new TraceWindow(this);
        window->setWindowFlag(Qt::Window);
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->openTrace(file);
        window->show();
        return true;
    });
    // Must come before the comparison with filePath below, so that a file given once by a relative
    // and once by an absolute path is taken for the same file.
    for (QString& file : files)
        file = QFileInfo(file).absoluteFilePath();
    // Read anew each time, so that the nodes of a night's reads just stored show up.
    nodeNames_ = storedNodeNames(store::defaultLocation());
    // A file read again replaces its blocks.
    const QSet<QString> again(files.cbegin(), files.cend());
    // Removal moves the remaining blocks down, so the indexes in the old rows no longer fit until
    // refreshList has run.
    blocks_.removeIf([&](const ReportBlock& block) { return again.contains(block.filePath); });
    // The blocks shown may have moved or gone: the view is filled anew.
    shown_.clear();
    // Blocks are moved into blocks_ as the parser hands them over, so those of one file lie next
    // to each other; updateStatus makes use of that. Appending may also reallocate the list, which
    // is one more reason to hold no pointers across this loop.
    for (const QString& file : std::as_const(files))
        parseReportFile(
            file, [this](ReportBlock&& block) { blocks_.append(std::move(block)); }, onMessage);
    // The dialogs start here next time: a folder is kept itself, a file gives the folder it lies
    // in.
    const QFileInfo last(paths.last());
    lastFolder_ = last.isDir() ? last.absoluteFilePath() : last.absolutePath();
    refreshList();
    // refreshList has emptied the list and with it the current item, so a row is picked here. The
    // count is checked because firstPlottedRow answers 0 for an empty list too.
    if (!list_->currentItem() && list_->topLevelItemCount() > 0)
        chooseReport(firstPlottedRow());
    // With no block to show, the messages are the only result, so their tab comes to the front.
    if (blocks_.isEmpty() && problems_ > 0)
        tabs_->setCurrentWidget(log_);
    updateStatus();
    // Pairs with setOverrideCursor above. Override cursors stack, so a return added in between
    // would leave the wait cursor on.
    QApplication::restoreOverrideCursor();
}

// Rebuilds every row from blocks_. It must run after each change of blocks_, before anything reads
// an index from a row.
void ReportWindow::refreshList() {
    const bool sorting = list_->isSortingEnabled();
    // With sorting on, each added row would be put in its sorted place at once; switched off, the
    // rows are appended and sorted once when it is turned on again.
    list_->setSortingEnabled(false);
    list_->clear();
    for (int i = 0; i < blocks_.size(); ++i) {
        const ReportBlock& block = blocks_[i];
        auto* item = new ReportItem;
        item->setText(MeterColumn, meterWithNode(block.serial, nodeNames_));
        item->setText(KindColumn, block.complete
                                      ? kindTitle(block.kind)
                                      : kindTitle(block.kind) + QStringLiteral(" (неполный)"));
        item->setText(PeriodColumn, periodText(block));
        item->setText(FileColumn, QFileInfo(block.filePath).fileName());
        item->setText(LineColumn, QString::number(block.firstLine));
        item->setToolTip(FileColumn, block.filePath);
        // The index is taken from blocks_, not from the list, and so stays right when the rows are
        // sorted.
        item->setData(MeterColumn, blockRole, i);
        list_->addTopLevelItem(item);
    }
    list_->setSortingEnabled(sorting);
    for (int c = 0; c < list_->columnCount(); ++c)
        list_->resizeColumnToContents(c);
}

// Walks the rows in the order they are shown, so the answer depends on the current sorting.
// Without an hourly or daily block it falls back to the first row; the caller makes sure there is
// one.
int ReportWindow::firstPlottedRow() const {
    // An hourly or daily block shows the most at first sight.
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
        const int index = list_->topLevelItem(i)->data(MeterColumn, blockRole).toInt();
        const ReportKind kind = blocks_[index].kind;
        if (kind == ReportKind::Hourly || kind == ReportKind::Daily)
            return i;
    }
    return 0;
}

// Setting a new current item already calls showCurrent through its signal, but setting the same
// one again sends none, hence the direct call. When both happen, the second finds shown_ unchanged
// and does no work.
void ReportWindow::chooseReport(int listRow) {
    list_->setCurrentItem(listRow >= 0 ? list_->topLevelItem(listRow) : nullptr);
    showCurrent();
}

void ReportWindow::showCurrent() {
    showSelection();
    // A picked block would stay unseen behind the messages. The other tabs are left alone, so
    // someone stepping through the summaries stays there.
    if (currentBlock() && tabs_->currentWidget() == log_)
        tabs_->setCurrentWidget(table_);
}

void ReportWindow::showSelection() {
    const QList<const ReportBlock*> shown = shownBlocks();
    // Lists are compared by the blocks' addresses, which is why openPaths clears shown_: a new
    // block may lie where an old one was. An empty list never returns here, because after that
    // clearing shown_ is empty too while the views still hold the old contents.
    if (shown == shown_ && !shown.isEmpty())
        return;
    shown_ = shown;
    if (shown.isEmpty()) {
        table_->clear();
        table_->setRowCount(0);
        summary_->clear();
        summary_->setRowCount(0);
        chart_->clearBlock();
        return;
    }
    fillBlockTable(*table_, shown);
    fillSummaryTable(*summary_, shown);
    chart_->showBlocks(shown);
}

const ReportBlock* ReportWindow::currentBlock() const {
    const QTreeWidgetItem* item = list_->currentItem();
    const int index = item ? item->data(MeterColumn, blockRole).toInt() : -1;
    // The upper bound matters while openPaths is at work: rows keep their old indexes until the
    // list is rebuilt, and blocks_ may be shorter by then.
    return index >= 0 && index < blocks_.size() ? &blocks_[index] : nullptr;
}

// With an hourly block of meter 812 current, and two hourly and one daily block of 812 selected,
// the two hourly ones are shown together if the current one is among them. If fewer than two
// match, or the current row is not selected itself, the current block stands alone.
QList<const ReportBlock*> ReportWindow::shownBlocks() const {
    const ReportBlock* current = currentBlock();
    if (!current)
        return {};
    QList<const ReportBlock*> together;
    for (const ReportBlock* block : selectedBlocks())
        if (block->kind == current->kind && block->serial == current->serial)
            together.append(block);
    if (together.size() < 2 || !together.contains(current))
        return {current};
    // A stable sort keeps blocks of equal periods in the order of the list.
    std::stable_sort(
        together.begin(), together.end(),
        [](const ReportBlock* a, const ReportBlock* b) { return a->period < b->period; });
    return together;
}

// The pointers lead into blocks_ and must not be kept past the next openPaths.
QList<const ReportBlock*> ReportWindow::selectedBlocks() const {
    QList<const ReportBlock*> chosen;
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = list_->topLevelItem(i);
        if (item->isSelected())
            chosen.append(&blocks_[item->data(MeterColumn, blockRole).toInt()]);
    }
    return chosen;
}

// The target is checked before it is opened, so a refused path is never touched. problem may be
// null; it is written only on failure.
bool ReportWindow::exportCsv(const QString& path, const QList<const ReportBlock*>& chosen,
                             QString* problem) {
    const auto fail = [&](const QString& why) {
        if (problem)
            *problem = why;
        return false;
    };
    if (const OutputRefusal refusal = checkCsvOutput(path); refusal != OutputRefusal::None)
        return fail(refusalTitle(refusal));
    // QSaveFile writes to a temporary file and puts it in place on commit, so until then a file
    // already at that path keeps its contents.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return fail(file.errorString());
    CsvWriter csv(file);
    csv.writeHeader();
    for (const ReportBlock* block : chosen)
        csv.writeBlock(*block);
    if (!csv.ok()) {
        const QString why = file.errorString();
        file.cancelWriting(); // the file that was there stays as it was
        return fail(why);
    }
    // fail returns false, so the result is true only when commit succeeded; otherwise the reason
    // is stored on the way.
    return file.commit() || fail(file.errorString());
}

void ReportWindow::openFilesDialog() {
    const QStringList files = QFileDialog::getOpenFileNames(
        this, QStringLiteral("Открыть отчёты"), lastFolder_,
        QStringLiteral(
            "Отчёты (*_par.txt *_chas.txt *_sut.txt *_mes.txt);;Запись обмена с прибором "
            "(*.jsonl);;Все файлы (*)"));
    openPaths(files);
}

void ReportWindow::openFolderDialog() {
    const QString folder =
        QFileDialog::getExistingDirectory(this, QStringLiteral("Открыть папку"), lastFolder_);
    if (!folder.isEmpty())
        openPaths({folder});
}

void ReportWindow::exportDialog() {
    // Exports what is selected in the list, which can be more than the plot shows: blocks of
    // different meters and kinds go into one file.
    QList<const ReportBlock*> chosen = selectedBlocks();
    if (chosen.isEmpty()) {
        QMessageBox::information(this, QStringLiteral("Экспорт в CSV"),
                                 QStringLiteral("Выберите отчёты в списке."));
        return;
    }
    const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Экспорт в CSV"),
                                                      lastFolder_, QStringLiteral("CSV (*.csv)"));
    if (path.isEmpty())
        return;
    QString problem;
    if (exportCsv(path, chosen, &problem))
        statusBar()->showMessage(QStringLiteral("Записано отчётов: %1").arg(chosen.size()), 5000);
    else
        QMessageBox::warning(this, QStringLiteral("Экспорт в CSV"),
                             QStringLiteral("Не удалось записать файл %1: %2").arg(path, problem));
}

void ReportWindow::savePlotDialog() {
    QString selected;
    const QString path =
        QFileDialog::getSaveFileName(this, QStringLiteral("Сохранить график"), lastFolder_,
                                     QStringLiteral("PNG (*.png);;SVG (*.svg)"), &selected);
    if (path.isEmpty())
        return;
    // The extension typed wins over the filter chosen: "plot.svg" is SVG under either filter and
    // "plot.png" is PNG under either. Without one of the two, the filter decides, so "plot" under
    // the SVG filter is saved as SVG.
    const bool svg = path.endsWith(QStringLiteral(".svg"), Qt::CaseInsensitive) ||
                     (selected.startsWith(QStringLiteral("SVG")) &&
                      !path.endsWith(QStringLiteral(".png"), Qt::CaseInsensitive));
    const bool saved = svg ? chart_->saveSvg(path) : chart_->savePng(path);
    if (!saved)
        QMessageBox::warning(this, QStringLiteral("Сохранить график"),
                             QStringLiteral("Не удалось записать файл %1").arg(path));
}

// Counts files by their blocks, so a file that gave none is not counted. Comparing with the last
// path skips the runs of blocks from one file, and removeDuplicates takes care of paths that come
// up again later.
void ReportWindow::updateStatus() {
    QStringList files;
    for (const ReportBlock& block : std::as_const(blocks_))
        if (files.isEmpty() || files.last() != block.filePath)
            files.append(block.filePath);
    files.removeDuplicates();
    statusBar()->showMessage(QStringLiteral("Отчётов: %1, файлов: %2, замечаний: %3")
                                 .arg(blocks_.size())
                                 .arg(files.size())
                                 .arg(problems_));
}

// Accepts anything with URLs; which of them are local files is sorted out at the drop.
void ReportWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

// Remote URLs are left out. If nothing local remains, openPaths gets an empty list and changes
// nothing.
void ReportWindow::dropEvent(QDropEvent* event) {
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    openPaths(paths);
    event->acceptProposedAction();
}

} // namespace flowview
