// The commissioning report as a PDF, and the one entry that writes a report by its file's name.
//
// The PDF lays out the very markup of the HTML report (SiteReportBody) with QTextDocument and
// prints it with Qt's own PDF writer: A4, each machine table's header row repeated on every page
// it spans, the page number at the foot. Its fonts are embedded (the subset it uses), so its
// Chinese text reads, and can be copied, on a computer that has no Chinese font. Qt Gui: a
// QGuiApplication must be running.
#pragma once

#include <QString>

#include "site/site_report.h"

namespace cmdlookup {

// The family the report is drawn in: the first of a list of fonts known to carry the Chinese
// glyphs (WenQuanYi Micro Hei, Noto Sans CJK, Microsoft YaHei, SimSun, …) that this computer
// has, else any other that says it writes Simplified Chinese and has the report's glyphs. Empty
// when there is none.
QString SiteReportFontFamily();

// Lays out `body` (markup as the report's: headings, paragraphs, tables with their header row in
// <thead>) as the report's pages and writes it to `path` as a PDF, whole or not at all; `title`
// and `creator` go into the PDF's information. An empty text when written, else the message.
QString WriteMarkupPdf(const QString& path, const QString& title, const QString& creator,
                       const QString& body);

// Writes the report to `path`: a PDF when it ends with .pdf, else HTML; whole or not at all. An
// empty text when written, else the message (no font with Chinese glyphs, no QGuiApplication, the
// file could not be written).
QString WriteSiteReportFile(const QString& path, const SiteReport& report);

}  // namespace cmdlookup
