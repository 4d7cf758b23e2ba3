// The commissioning report as a PDF, and the one entry that writes a report by its file's name.
//
// The PDF lays out the very markup of the HTML report (SiteReportBody) with QTextDocument and
// prints it with Qt's own PDF writer: A4, each table's header row repeated on every page it
// spans; each page's header (the site, the report's kind) and footer (the date, page N of M)
// drawn on it. Its fonts are embedded (the subset it uses), so its Chinese text reads, and can be
// copied, on a computer that has no Chinese font. Qt Gui: a QGuiApplication must be running.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "site/run/site_report.h"

namespace cmdlookup {

// The family the report is drawn in: the first of a list of fonts known to carry the Chinese
// glyphs (WenQuanYi Micro Hei, Noto Sans CJK, Microsoft YaHei, SimSun, …) that this computer
// has, else any other that says it writes Simplified Chinese and has the report's glyphs. Empty
// when there is none.
QString SiteReportFontFamily();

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

// A document printed as the report is: its markup (headings, paragraphs, tables with their header
// row in <thead>) and then its long tables, the PDF's title and creator, and the texts at each
// page's head (left, right) and foot (left; the page of how many on the right).
struct PrintedPages {
    QString title;
    QString creator;
    QString markup;
    std::vector<PrintedTable> tables;
    QString headLeft;
    QString headRight;
    QString footLeft;
    bool landscape = false;
    // The messages when it cannot be written, naming what it is (%1 the path, %2 the reason);
    // empty: the report's own.
    QString noFontText;
    QString noGuiText;
    QString cannotDrawText;
    QString cannotWriteText;
};

// Lays out `pages` on A4 and writes it to `path` as a PDF, whole or not at all. An empty text
// when written, else the message.
QString WriteMarkupPdf(const QString& path, const PrintedPages& pages);

// Writes the report to `path`: a PDF when it ends with .pdf, else HTML; whole or not at all. An
// empty text when written, else the message (no font with Chinese glyphs, no QGuiApplication, the
// file could not be written).
QString WriteSiteReportFile(const QString& path, const SiteReport& report);

}  // namespace cmdlookup
