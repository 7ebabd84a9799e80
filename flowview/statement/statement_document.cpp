/*
 * Builds the statement as one HTML string and loads it into a QTextDocument. Each node gets a
 * section with its period, hours, channel table and remarks; a group also gets a table of totals,
 * and a legend closes the text. Numbers and flags arrive worded by the shared text functions,
 * while this code adds the markup and escapes names, serial numbers and remarks, which could
 * otherwise be read as tags. Every table row has to supply as many cells as its head row, in the
 * same order.
 */
#include "flowview/statement/statement_document.h"

#include "flowview/statement/statement_texts.h"

#include <QFont>
#include <QTextDocument>

namespace statement {

namespace {

// A flagged value gets a coloured background and a trailing asterisk; the asterisk is what the
// legend at the end of statementHtml refers to.
QString cell(const QString& text, bool flagged = false) {
    const QString escaped = text.toHtmlEscaped();
    return flagged ? QStringLiteral("<td align=\"right\" bgcolor=\"#f4c7c3\">%1*</td>").arg(escaped)
                   : QStringLiteral("<td align=\"right\">%1</td>").arg(escaped);
}

QString headRow(const QStringList& heads) {
    QString row = QStringLiteral("<tr>");
    for (const QString& head : heads)
        row += QStringLiteral("<th bgcolor=\"#e0e0e0\">%1</th>").arg(head.toHtmlEscaped());
    return row + QStringLiteral("</tr>");
}

QString nodeSection(const NodeStatement& node) {
    QString html = QStringLiteral("<h3>%1</h3>").arg(nodeText(node).toHtmlEscaped());
    html += QStringLiteral("<p>Расходомер VQ530-4, заводской № %1<br>")
                .arg(node.serial.toHtmlEscaped());
    html += QStringLiteral("Отчетный период: %1<br>").arg(periodText(node).toHtmlEscaped());
    // The heads are fixed texts without HTML characters and hoursText yields only a number or a
    // dash, so neither is escaped. One arg call with four texts fills all the places in a single
    // pass.
    html += QStringLiteral("%1: %2<br>%3: %4</p>")
                .arg(heads::mainsHours, hoursText(node.mainsHours), heads::withoutMains,
                     hoursText(node.hoursWithoutMains));
    html += QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\">");
    html += headRow({heads::channel, heads::startVolume, heads::endVolume, heads::difference,
                     heads::monthVolume, heads::operatingHours});
    for (const ChannelLine& line : node.channels) {
        html += QStringLiteral("<tr><td align=\"center\">%1</td>").arg(line.channel);
        // The cells follow the order of the heads above. Only the month's volume can be marked
        // here, by volumeDisagrees; other flags show up in the remarks below the table.
        html += cell(volumeText(line.startVolume)) + cell(volumeText(line.endVolume)) +
                cell(volumeText(line.difference)) +
                cell(volumeText(line.monthVolume), line.volumeDisagrees) +
                cell(hoursText(line.operatingHours)) + QStringLiteral("</tr>");
    }
    // The total row fills the six columns as label, two blanks, two sums and one blank: start and
    // end readings and operating hours are not added up.
    html += QStringLiteral("<tr><td><b>%1</b></td><td></td><td></td>").arg(heads::total);
    html += cell(volumeText(node.differenceTotal())) + cell(volumeText(node.monthVolumeTotal())) +
            QStringLiteral("<td></td></tr></table>");
    // A node without flags says so outright, so an empty list is not mistaken for remarks left
    // out.
    if (node.flags.isEmpty()) {
        html += QStringLiteral("<p>Замечаний нет.</p>");
    } else {
        html += QStringLiteral("<p>%1:</p><ul>").arg(heads::remarks);
        for (const Flag& flag : node.flags)
            html += QStringLiteral("<li>%1</li>").arg(flagText(flag, node.source).toHtmlEscaped());
        html += QStringLiteral("</ul>");
    }
    return html;
}

QString groupTotals(const MonthStatement& statement) {
    QString html = QStringLiteral("<h3>%1</h3>").arg(heads::groupTotals);
    html += QStringLiteral("<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\">");
    html += headRow(
        {heads::node, heads::serial, heads::difference, heads::monthVolume, heads::remarkCount});
    for (const NodeStatement& node : statement.nodes) {
        html += QStringLiteral("<tr><td>%1</td><td>%2</td>")
                    .arg(nodeName(node).toHtmlEscaped(), node.serial.toHtmlEscaped());
        html +=
            cell(volumeText(node.differenceTotal())) + cell(volumeText(node.monthVolumeTotal()));
        html += QStringLiteral("<td align=\"right\">%1</td></tr>").arg(node.flags.size());
    }
    // Five columns again: label, blank serial, two sums, blank remark count. The sums are the
    // statement's own totals, not added up here.
    html += QStringLiteral("<tr><td><b>%1</b></td><td></td>").arg(heads::total);
    html += cell(volumeText(statement.totalDifference)) +
            cell(volumeText(statement.totalMonthVolume)) + QStringLiteral("<td></td></tr></table>");
    return html;
}

} // namespace

QString statementHtml(const MonthStatement& statement) {
    QString html =
        QStringLiteral("<html><body><h2>%1</h2>").arg(titleText(statement.month).toHtmlEscaped());
    // The break goes in front of every node except the first, which would otherwise be preceded by
    // an empty page.
    bool first = true;
    for (const NodeStatement& node : statement.nodes) {
        if (!first)
            html += QStringLiteral("<div style=\"page-break-before: always\"></div>");
        first = false;
        html += nodeSection(node);
    }
    if (statement.group())
        html += QStringLiteral("<div style=\"page-break-before: always\"></div>") +
                groupTotals(statement);
    html += QStringLiteral("<p>Значения, отмеченные *, расходятся с разностью показаний. "
                           "Прочерк: значения нет (см. замечания).</p></body></html>");
    return html;
}

// setHtml replaces whatever the document held, so the same document can be filled again with
// another statement.
void fillDocument(QTextDocument& document, const MonthStatement& statement) {
    QFont font(QStringLiteral("Liberation Sans"));
    font.setPointSize(9);
    document.setDefaultFont(font);
    document.setHtml(statementHtml(statement));
}

} // namespace statement
