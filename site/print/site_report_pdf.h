// The commissioning report as a PDF, and the one entry that writes a report by its file's name.
//
// The PDF lays out the very markup of the HTML report (SiteReportBody) with QTextDocument and
// prints it with Qt's own PDF writer: A4, each table's header row repeated on every page it
// spans; each page's header (the site, the report's kind) and footer (the date, page N of M)
// drawn on it. Its fonts are embedded (the subset it uses), so its Chinese text reads, and can be
// copied, on a computer that has no Chinese font. Qt Gui: a QGuiApplication must be running.
#pragma once

#include <QString>
#include <vector>

#include "site/print/pdf_tables.h"
#include "site/run/site_report.h"

namespace cmdlookup {

// The family the report is drawn in: the first of a list of fonts known to carry the Chinese
// glyphs (WenQuanYi Micro Hei, Noto Sans CJK, Microsoft YaHei, SimSun, …) that this computer
// has, else any other that says it writes Simplified Chinese and has the report's glyphs. Empty
// when there is none.
QString SiteReportFontFamily();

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
