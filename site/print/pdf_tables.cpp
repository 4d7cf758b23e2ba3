/*
 * Turns tables into a list of placed rows per page, then paints any one of those pages on request.
 * The constructor does all the measuring: for a table it settles the column widths and fonts,
 * takes the row heights from them, and records where the heading, the header and the rows fall.
 * drawPage() replays those records and decides no breaks itself. Measuring and painting lay the
 * text out separately, so rowHeight() and drawCells() must use the same fonts, widths and wrapping
 * test, or text would leave the box reserved for it.
 */
#include "site/print/pdf_tables.h"

#include <QFontMetricsF>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace cmdlookup {

namespace {

// `text` laid out in lines of at most `width`, breaking between words or, in a word longer than
// the line, anywhere; each line placed below the one before it. Its height.
qreal LayOut(QTextLayout& layout, qreal width, bool atSpacesOnly) {
    QTextOption option;
    option.setWrapMode(atSpacesOnly ? QTextOption::WordWrap
                                    : QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    qreal height = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The width comes first: a line has no height until it has been given a width to fill.
        line.setLineWidth(width);
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    return height;
}

// A cell's text as the layout takes it: a line break is a line separator.
QString CellText(const QString& text) {
    QString cell = text;
    cell.replace(u'\n', QChar::LineSeparator);
    return cell;
}

}  // namespace

TablePages::TablePages(const std::vector<PrintedTable>& tables, const TableStyle& style,
                       QPaintDevice* device, QSizeF body, qreal top)
    : tables_(tables), style_(style), device_(device), body_(body) {
    qreal y = top;
    // Page 0 is kept even if the first table moves on at once and leaves it empty, so that page
    // numbers still count from the page the caller began on.
    const auto newPage = [this, &y] {
        pages_.emplace_back();
        y = 0;
    };
    pages_.emplace_back();
    // The 1.8 line spacings hold the heading's one line, 0.4 of a spacing below it and about as
    // much above; drawPage() uses the same 0.4 for the baseline.
    const qreal headingHeight = QFontMetricsF(style_.heading, device_).lineSpacing() * 1.8;
    for (int t = 0; t < static_cast<int>(tables_.size()); ++t) {
        const PrintedTable& table = tables_[static_cast<std::size_t>(t)];
        // One entry is added per table, in order, so a Placed's table number indexes both tables_
        // and columns_.
        columns_.push_back(fitColumns(table));
        const Columns& columns = columns_.back();
        const qreal headerHeight = rowHeight(table.columns, columns, &style_.header);
        std::vector<qreal> heights;
        heights.reserve(table.rows.size());
        for (const QStringList& row : table.rows) {
            heights.push_back(rowHeight(row, columns, nullptr));
        }
        // The heading stays with the header row and the first row.
        const qreal first = heights.empty() ? 0 : heights.front();
        // With a body of 1000, y at 900, a heading of 40, a header of 25 and a first row of 50,
        // the end would be 1015, so all three move on. At y 0 a new page would gain nothing, hence
        // the first test.
        if (y > 0 && y + headingHeight + headerHeight + first > body_.height()) {
            newPage();
        }
        pages_.back().push_back({t, kHeading, y, headingHeight});
        y += headingHeight;
        pages_.back().push_back({t, kHeader, y, headerHeight});
        y += headerHeight;
        for (int r = 0; r < static_cast<int>(heights.size()); ++r) {
            const qreal height = heights[static_cast<std::size_t>(r)];
            // With a body of 1000 and a header of 25, a row of 50 at y 960 would end at 1010, so
            // the next page gets the header at 0 and the row at 25. The break is tried once for a
            // row: one still too tall there is placed whole, not split.
            if (y + height > body_.height() && y > headerHeight) {
                newPage();
                pages_.back().push_back({t, kHeader, y, headerHeight});
                y += headerHeight;
            }
            pages_.back().push_back({t, r, y, height});
            y += height;
        }
    }
    if (tables_.empty()) {
        pages_.clear();
    }
}

int TablePages::pageCount() const {
    return static_cast<int>(pages_.size());
}

// Widths are settled in the order OneLine, Frame, Share, as each kind needs what the earlier ones
// took. On a page of 1000, a OneLine column needing 120 and Share columns of 0.1 and 0.2 leave a
// Frame column room for 580; if it needs 400, the Share columns divide the remaining 480 into 160
// and 320.
TablePages::Columns TablePages::fitColumns(const PrintedTable& table) const {
    const std::size_t count = table.widths.size();
    Columns columns;
    columns.fonts.assign(count, style_.text);
    columns.atSpacesOnly.assign(count, false);
    const qreal page = body_.width();
    if (table.fits.size() != count) {
        for (const qreal part : table.widths) {
            columns.widths.push_back(part * page);
        }
        return columns;
    }
    // The widest text of column `c` in `font`, the header's in its own, padding included.
    const auto widest = [&](std::size_t c, const QFont& font) {
        const QFontMetricsF metrics(font, device_);
        qreal width =
            QFontMetricsF(style_.header, device_).horizontalAdvance(table.columns.value(c));
        for (const QStringList& row : table.rows) {
            const QString& text = row.value(static_cast<qsizetype>(c));
            if (!text.isEmpty()) {
                for (const QString& line : text.split(u'\n')) {
                    width = std::max(width, metrics.horizontalAdvance(line));
                }
            }
        }
        // Rounding up and the extra pixel keep a text that just fits from being taken as too wide
        // when rowHeight() subtracts the padding again: 123.4 wide with padding 8 gives 141,
        // leaving 125 for the text.
        return std::ceil(width) + 2 * style_.padding + 1;
    };
    columns.widths.assign(count, 0);
    qreal taken = 0;
    qreal shares = 0;
    for (std::size_t c = 0; c < count; ++c) {
        if (table.fits[c] == ColumnFit::OneLine) {
            columns.widths[c] = std::min(widest(c, style_.text), table.widths[c] * page);
            taken += columns.widths[c];
        } else if (table.fits[c] == ColumnFit::Share) {
            shares += table.widths[c];
        }
    }
    // A Frame column gets what the others leave beyond their least parts: at the cells' size if
    // its widest frame fits there, else at the size that makes it fit, down to the least.
    for (std::size_t c = 0; c < count; ++c) {
        if (table.fits[c] != ColumnFit::Frame) {
            continue;
        }
        // Taken afresh for each Frame column, since an earlier one has already added its width to
        // `taken`.
        const qreal room = page - taken - shares * page;
        QFont font = style_.frame;
        qreal width = widest(c, font);
        if (width > room) {
            // Padding and the spare pixel do not shrink with the font, so they are left out of the
            // ratio. At 8 points with padding 4, a width of 809 and room for 659 give 8 * 650 /
            // 800 = 6.5 points, rounded down to a tenth.
            qreal size = std::max(style_.smallestFrame,
                                  std::floor(font.pointSizeF() * (room - 2 * style_.padding - 1) /
                                             (width - 2 * style_.padding - 1) * 10) /
                                      10);
            // Glyphs do not shrink quite in proportion: a tenth of a point at a time until the
            // widest fits.
            font.setPointSizeF(size);
            while ((width = widest(c, font)) > room && size - 0.1 >= style_.smallestFrame) {
                size -= 0.1;
                font.setPointSizeF(size);
            }
            // Still too wide at the last size tried, the column is cut to the room and its cells
            // wrap at spaces; a negative room counts as 0.
            width = std::min(width, std::max(room, 0.0));
        }
        columns.fonts[c] = font;
        columns.atSpacesOnly[c] = true;
        columns.widths[c] = width;
        taken += width;
    }
    for (std::size_t c = 0; c < count; ++c) {
        if (table.fits[c] == ColumnFit::Share && shares > 0) {
            // `taken` must be final by now, Frame columns included, for the Share columns to fill
            // the page exactly.
            columns.widths[c] = (page - taken) * table.widths[c] / shares;
        }
    }
    return columns;
}

// A null `font` means each column's own font; the header row passes its single font instead. Cells
// beyond the last column are ignored, here and in drawCells().
qreal TablePages::rowHeight(const QStringList& cells, const Columns& columns,
                            const QFont* font) const {
    qreal tallest = 0;
    for (qsizetype c = 0; c < cells.size() && c < static_cast<qsizetype>(columns.widths.size());
         ++c) {
        const std::size_t i = static_cast<std::size_t>(c);
        const QFont& cellFont = font != nullptr ? *font : columns.fonts[i];
        const QFontMetricsF metrics(cellFont, device_);
        // An empty cell still counts as one line high, so a row of blanks keeps a normal height.
        tallest = std::max(tallest, metrics.height());
        const QString& text = cells[c];
        const qreal width = columns.widths[i] - 2 * style_.padding;
        // A text that fits on one line skips the costlier QTextLayout. drawCells() repeats this
        // test, and the two must change together.
        if (text.contains(u'\n') || metrics.horizontalAdvance(text) > width) {
            QTextLayout layout(CellText(text), cellFont, device_);
            tallest = std::max(tallest, LayOut(layout, width, columns.atSpacesOnly[i]));
        }
    }
    return tallest + 2 * style_.padding;
}

void TablePages::drawCells(QPainter& painter, const QStringList& cells, const Columns& columns,
                           const QFont* font, qreal y) const {
    qreal x = 0;
    for (qsizetype c = 0; c < cells.size() && c < static_cast<qsizetype>(columns.widths.size());
         ++c) {
        const std::size_t i = static_cast<std::size_t>(c);
        const QFont& cellFont = font != nullptr ? *font : columns.fonts[i];
        const QFontMetricsF metrics(cellFont, device_);
        painter.setFont(cellFont);
        const QString& text = cells[c];
        const qreal width = columns.widths[i] - 2 * style_.padding;
        const QPointF at(x + style_.padding, y + style_.padding);
        if (text.contains(u'\n') || metrics.horizontalAdvance(text) > width) {
            QTextLayout layout(CellText(text), cellFont, device_);
            LayOut(layout, width, columns.atSpacesOnly[i]);
            layout.draw(&painter, at);
        } else if (!text.isEmpty()) {
            // drawText() takes the baseline, so the ascent is added, while the layout's draw()
            // above takes the top left corner.
            painter.drawText(at + QPointF(0, metrics.ascent()), text);
        }
        x += columns.widths[i];
    }
}

void TablePages::drawPage(QPainter& painter, int page) const {
    // DrawPdf() passes a negative page for the markup's pages before the tables begin; nothing is
    // drawn for those.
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
    int runTable = -1;
    qreal runTop = 0;
    qreal runBottom = 0;
    std::vector<qreal> widths;
    for (const Placed& placed : pages_[static_cast<std::size_t>(page)]) {
        const PrintedTable& table = tables_[static_cast<std::size_t>(placed.table)];
        // A change of table closes the run before it, whose column rules need its final bottom
        // edge.
        if (placed.table != runTable) {
            if (runTable >= 0) {
                drawColumnRules(widths, runTop, runBottom);
            }
            runTable = placed.table;
            widths = columns_[static_cast<std::size_t>(placed.table)].widths;
            runTop = placed.y;
        }
        if (placed.row == kHeading) {
            painter.setFont(style_.heading);
            painter.setPen(QPen());
            const QFontMetricsF metrics(style_.heading, device_);
            painter.drawText(QPointF(0, placed.y + placed.height - metrics.descent() -
                                            metrics.lineSpacing() * 0.4),
                             table.heading);
            // The run starts again below the heading, so that the column rules do not cross it.
            runTop = placed.y + placed.height;
            continue;
        }
        const QRectF box(0, placed.y, body_.width(), placed.height);
        if (placed.row == kHeader) {
            // The fill goes down before the rules and the text, which it would otherwise cover.
            painter.fillRect(box, style_.headerFill);
            painter.setPen(rule);
            // Only the header draws its top edge; a row below it relies on the bottom rule of the
            // one above.
            painter.drawLine(box.topLeft(), box.topRight());
        }
        painter.setPen(QPen());
        const bool header = placed.row == kHeader;
        const QStringList& cells =
            header ? table.columns : table.rows[static_cast<std::size_t>(placed.row)];
        drawCells(painter, cells, columns_[static_cast<std::size_t>(placed.table)],
                  header ? &style_.header : nullptr, placed.y);
        // A darker rule where a new group (a machine) begins.
        const int g = table.groupColumn;
        // The comparison is with the table's previous row, even when that row is on the page
        // before, so a group carried over gets no darker rule under the repeated header. Row 0 has
        // no row before it to compare with.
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
    // The last run has no following table to close it, so its column rules are drawn here.
    if (runTable >= 0 && runBottom > runTop) {
        drawColumnRules(widths, runTop, runBottom);
    }
}

}  // namespace cmdlookup
