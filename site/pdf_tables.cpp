/*
 * Places the tables on pages once, in the constructor, then paints a chosen page from the stored
 * places. Each heading, header row and row becomes a Placed entry with its table, row index, y and
 * height, and drawPage walks one page's entries from top to bottom. Measuring and drawing both go
 * through LayOut and the same column widths and fonts, so a drawn cell fits the height reserved
 * for it. Cell contents are not copied: drawPage reads them again from the tables passed in.
 */
#include "site/pdf_tables.h"

#include <QFontMetricsF>
#include <QTextLayout>
#include <algorithm>

namespace cmdlookup {

namespace {

// `text` laid out in lines of at most `width`, breaking between words or, in a word longer than
// the line, anywhere; each line placed below the one before it. Its height.
qreal LayOut(QTextLayout& layout, qreal width) {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    qreal height = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width must be set before the height is read, since setting it is what fills the line
        // with text.
        line.setLineWidth(width);
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    return height;
}

// A cell's text as the layout takes it: a line break is a line separator.
QString CellText(const QString& text) {
    // QTextLayout does not start a new line at a newline character, only at a line separator.
    QString cell = text;
    cell.replace(u'\n', QChar::LineSeparator);
    return cell;
}

}  // namespace

TablePages::TablePages(const std::vector<PrintedTable>& tables, const TableStyle& style,
                       QPaintDevice* device, QSizeF body, qreal top)
    : tables_(tables), style_(style), device_(device), body_(body) {
    // `top` counts on the first page alone; newPage starts the later ones at 0.
    qreal y = top;
    const auto newPage = [this, &y] {
        pages_.emplace_back();
        y = 0;
    };
    pages_.emplace_back();
    // The factor leaves room around the heading's one line; drawPage sets the baseline inside this
    // height, so the two belong together.
    const qreal headingHeight = QFontMetricsF(style_.heading, device_).lineSpacing() * 1.8;
    for (int t = 0; t < static_cast<int>(tables_.size()); ++t) {
        const PrintedTable& table = tables_[static_cast<std::size_t>(t)];
        const std::vector<qreal> widths = columnWidths(table);
        const qreal headerHeight = rowHeight(table.columns, style_.header, widths);
        std::vector<qreal> heights;
        heights.reserve(table.rows.size());
        for (const QStringList& row : table.rows) {
            heights.push_back(rowHeight(row, style_.text, widths));
        }
        // The heading stays with the header row and the first row.
        const qreal first = heights.empty() ? 0 : heights.front();
        // With a body 1000 high, y at 900, and 40, 30 and 50 for heading, header and first row,
        // the sum is 1020 and the table moves to a new page. At y 0 a new page would gain no room,
        // so none is made.
        if (y > 0 && y + headingHeight + headerHeight + first > body_.height()) {
            newPage();
        }
        pages_.back().push_back({t, kHeading, y, headingHeight});
        y += headingHeight;
        pages_.back().push_back({t, kHeader, y, headerHeight});
        y += headerHeight;
        for (int r = 0; r < static_cast<int>(heights.size()); ++r) {
            const qreal height = heights[static_cast<std::size_t>(r)];
            // Right after a repeated header y equals headerHeight, so a row too tall for a whole
            // page is still placed there instead of leaving a page with just a header.
            if (y + height > body_.height() && y > headerHeight) {
                newPage();
                pages_.back().push_back({t, kHeader, y, headerHeight});
                y += headerHeight;
            }
            pages_.back().push_back({t, r, y, height});
            y += height;
        }
    }
    // The first page was added before the loop, so it is taken away again when there are no
    // tables.
    if (tables_.empty()) {
        pages_.clear();
    }
}

int TablePages::pageCount() const {
    return static_cast<int>(pages_.size());
}

std::vector<qreal> TablePages::columnWidths(const PrintedTable& table) const {
    std::vector<qreal> widths;
    // Widths are shares of the body: 0.25 of a body 800 wide is 200.
    for (const qreal part : table.widths) {
        widths.push_back(part * body_.width());
    }
    return widths;
}

qreal TablePages::rowHeight(const QStringList& cells, const QFont& font,
                            const std::vector<qreal>& widths) {
    const QFontMetricsF metrics(font, device_);
    // Starting from one line's height keeps a row of empty cells from collapsing to its padding.
    qreal tallest = metrics.height();
    for (qsizetype c = 0; c < cells.size() && c < static_cast<qsizetype>(widths.size()); ++c) {
        const QString& text = cells[c];
        const qreal width = widths[static_cast<std::size_t>(c)] - 2 * style_.padding;
        // The same test as in drawCells; change both together, or a cell may wrap in one and not
        // in the other. Text that fits on one line skips the cost of a layout.
        if (text.contains(u'\n') || metrics.horizontalAdvance(text) > width) {
            QTextLayout layout(CellText(text), font, device_);
            tallest = std::max(tallest, LayOut(layout, width));
        }
    }
    return tallest + 2 * style_.padding;
}

void TablePages::drawCells(QPainter& painter, const QStringList& cells, const QFont& font,
                           const std::vector<qreal>& widths, qreal y) const {
    const QFontMetricsF metrics(font, device_);
    painter.setFont(font);
    qreal x = 0;
    for (qsizetype c = 0; c < cells.size() && c < static_cast<qsizetype>(widths.size()); ++c) {
        const QString& text = cells[c];
        const qreal width = widths[static_cast<std::size_t>(c)] - 2 * style_.padding;
        const QPointF at(x + style_.padding, y + style_.padding);
        if (text.contains(u'\n') || metrics.horizontalAdvance(text) > width) {
            QTextLayout layout(CellText(text), font, device_);
            LayOut(layout, width);
            layout.draw(&painter, at);
        } else if (!text.isEmpty()) {
            // drawText takes the baseline, not the top, so the ascent is added; a layout is drawn
            // from its top left.
            painter.drawText(at + QPointF(0, metrics.ascent()), text);
        }
        x += widths[static_cast<std::size_t>(c)];
    }
}

void TablePages::drawPage(QPainter& painter, int page) const {
    if (page < 0 || page >= pageCount()) {
        return;
    }
    const QPen rule(style_.ruleColour, style_.rule);
    const QPen groupRule(style_.groupRuleColour, style_.rule * 2);
    // The rules between the columns, drawn once for each run of a table's rows on the page.
    const auto drawColumnRules = [&](const std::vector<qreal>& widths, qreal top, qreal bottom) {
        painter.setPen(rule);
        qreal x = 0;
        painter.drawLine(QPointF(x, top), QPointF(x, bottom));
        for (const qreal width : widths) {
            x += width;
            painter.drawLine(QPointF(x, top), QPointF(x, bottom));
        }
    };
    // A run is the stretch of entries of one table on this page. Its top, bottom and widths are
    // gathered row by row, and its column rules are drawn when the next table begins or the page
    // ends.
    int runTable = -1;
    qreal runTop = 0;
    qreal runBottom = 0;
    std::vector<qreal> widths;
    for (const Placed& placed : pages_[static_cast<std::size_t>(page)]) {
        const PrintedTable& table = tables_[static_cast<std::size_t>(placed.table)];
        // The finished run's rules are drawn before `widths` is replaced, as they need the old
        // table's columns.
        if (placed.table != runTable) {
            if (runTable >= 0) {
                drawColumnRules(widths, runTop, runBottom);
            }
            runTable = placed.table;
            widths = columnWidths(table);
            runTop = placed.y;
        }
        if (placed.row == kHeading) {
            painter.setFont(style_.heading);
            painter.setPen(QPen());
            const QFontMetricsF metrics(style_.heading, device_);
            painter.drawText(QPointF(0, placed.y + placed.height - metrics.descent() -
                                            metrics.lineSpacing() * 0.4),
                             table.heading);
            // Column rules begin below the heading, which spans the page without cells.
            runTop = placed.y + placed.height;
            continue;
        }
        const QRectF box(0, placed.y, body_.width(), placed.height);
        if (placed.row == kHeader) {
            painter.fillRect(box, style_.headerFill);
            painter.setPen(rule);
            painter.drawLine(box.topLeft(), box.topRight());
        }
        // Back to the default pen, because the rules drawn before would otherwise lend their
        // colour to the text.
        painter.setPen(QPen());
        const bool header = placed.row == kHeader;
        const QStringList& cells =
            header ? table.columns : table.rows[static_cast<std::size_t>(placed.row)];
        drawCells(painter, cells, header ? style_.header : style_.text, widths, placed.y);
        // A darker rule where a new group (a machine) begins.
        const int g = table.groupColumn;
        // The row before is looked up in the table, not on the page, so a group carried over from
        // the last page gets no false start. Row 0 already lies under the header's rule.
        const bool groupStarts =
            !header && placed.row > 0 && g >= 0 && g < cells.size() &&
            table.rows[static_cast<std::size_t>(placed.row - 1)].value(g) != cells[g];
        if (groupStarts) {
            painter.setPen(groupRule);
            painter.drawLine(box.topLeft(), box.topRight());
        }
        painter.setPen(rule);
        painter.drawLine(box.bottomLeft(), box.bottomRight());
        runBottom = box.bottom();
    }
    if (runTable >= 0 && runBottom > runTop) {
        drawColumnRules(widths, runTop, runBottom);
    }
}

}  // namespace cmdlookup
