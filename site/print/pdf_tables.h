// Long tables on the PDF's pages (PrintedTable, what the report and the command sheet give the
// PDF writer), drawn row by row with QPainter: laid out once (each row's height from its cells'
// wrapped lines), then drawn a page at a time. A row never splits between pages; every page a
// table reaches starts with its header row. TablePages is internal to the PDF writer.
#pragma once

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <vector>

class QPaintDevice;

namespace cmdlookup {

// How a long table's column takes its width.
enum class ColumnFit {
    Share,    // a part of the width the others leave, its least part of the page's in `widths`
    OneLine,  // as wide as its widest text, up to its part of the page's width in `widths`
    Frame,    // bytes in a monospace font, each text on one line: as wide as the widest, at a
              // smaller size when that does not fit, and if even that does not, broken only
              // between bytes (at a space)
};

// A long table drawn row by row after the markup, thousands of rows in a moment: its heading, a
// header row repeated at the top of every page it spans, each row whole on one page with its
// cells wrapped within their columns. A darker rule goes above a row whose cell in `groupColumn`
// differs from the row's before it. With no `fits`, each column is the part of the page's width
// `widths` gives it.
struct PrintedTable {
    QString heading;
    QStringList columns;
    std::vector<qreal> widths;  // parts of the page's width
    std::vector<ColumnFit> fits;
    std::vector<QStringList> rows;
    int groupColumn = -1;
};

struct TableStyle {
    QFont text;               // the cells
    QFont frame;              // a Frame column's cells (monospace), at the cells' size
    qreal smallestFrame = 0;  // the least point size a Frame column may shrink to
    QFont header;             // the header row
    QFont heading;            // the table's heading above it
    qreal padding = 0;
    qreal rule = 0;  // a rule's width
    QColor ruleColour;
    QColor groupRuleColour;
    QColor headerFill;
};

class TablePages {
public:
    // `tables` laid out on pages of `body`'s size in `device`'s pixels, beginning `top` pixels
    // down the first page. `tables` must outlive this.
    TablePages(const std::vector<PrintedTable>& tables, const TableStyle& style,
               QPaintDevice* device, QSizeF body, qreal top);

    // The pages it takes, the first being the one it begins on; 0 when there is nothing.
    int pageCount() const;
    // Draws the page `page` (0 the first) with the painter's origin at the body's top left.
    void drawPage(QPainter& painter, int page) const;

private:
    static constexpr int kHeading = -2;
    static constexpr int kHeader = -1;
    struct Placed {
        int table;
        int row;  // kHeading, kHeader or a row's index
        qreal y;
        qreal height;
    };

    // A table's columns as laid out: each one's width and the font of its cells.
    struct Columns {
        std::vector<qreal> widths;
        std::vector<QFont> fonts;
        std::vector<bool> atSpacesOnly;  // a Frame column: never broken inside a byte
    };
    Columns fitColumns(const PrintedTable& table) const;
    qreal rowHeight(const QStringList& cells, const Columns& columns, const QFont* font) const;
    void drawCells(QPainter& painter, const QStringList& cells, const Columns& columns,
                   const QFont* font, qreal y) const;

    const std::vector<PrintedTable>& tables_;
    std::vector<Columns> columns_;
    TableStyle style_;
    QPaintDevice* device_;
    QSizeF body_;
    std::vector<std::vector<Placed>> pages_;
};

}  // namespace cmdlookup
