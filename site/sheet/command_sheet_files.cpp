// The command sheet's files: XLSX through libxlsxwriter, CSV and HTML as text, PDF through the
// report's printing; each written whole or not at all.
#include <xlsxwriter.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <algorithm>
#include <limits>
#include <memory>

#include "settings/file_errors.h"
#include "settings/text_helpers.h"
#include "site/print/site_report_pdf.h"
#include "site/run/site_report.h"
#include "site/sheet/command_sheet.h"
#include "site/sheet/sheet_texts.h"

namespace cmdlookup {

namespace {

using namespace sheet_texts;

// The column of the frames among SheetColumns().
constexpr int kFrameColumn = 6;

// How wide a text shows in a spreadsheet's columns: a Chinese (wide) character takes two.
int ShownWidth(const QString& text) {
    int widest = 0;
    for (const QString& line : text.split(u'\n')) {
        int width = 0;
        for (const char32_t c : line.toUcs4()) {
            width += c >= 0x1100 ? 2 : 1;
        }
        widest = std::max(widest, width);
    }
    return widest;
}

// A sheet's name as a spreadsheet takes it: at most 31 characters, none of []:*?/\, not
// starting or ending with an apostrophe, and unlike every name taken before (in either case).
QString SheetName(const QString& wanted, QSet<QString>& taken) {
    QString base;
    for (const QChar c : wanted) {
        base += QStringLiteral("[]:*?/\\").contains(c) ? QChar(u'_') : c;
    }
    while (base.startsWith(u'\'')) {
        base.remove(0, 1);
    }
    while (base.endsWith(u'\'')) {
        base.chop(1);
    }
    if (base.isEmpty()) {
        base = Text(kAddressesSheet);
    }
    QString name = base.left(31);
    for (int n = 2; taken.contains(name.toLower()); ++n) {
        const QString suffix = QStringLiteral(" (%1)").arg(n);
        name = base.left(31 - suffix.size()) + suffix;
    }
    taken.insert(name.toLower());
    return name;
}

struct WorkbookCloser {
    void operator()(lxw_workbook* workbook) const {
        if (workbook != nullptr) {
            workbook_close(workbook);
        }
    }
};

QString XlsxError(const QString& path, lxw_error error) {
    return Text(kCannotWriteXlsx).arg(path, QString::fromUtf8(lxw_strerror(error)));
}

// Writes a table: the header in bold, every cell text (a frame of digits stays text), the header
// row frozen, a filter over the columns and each column as wide as its widest text (capped: a
// column wider than that wraps its cells, and a row of wrapped cells is as tall as its lines).
// Printed landscape on A4, fitted to the page's width, the header row on every page.
lxw_error WriteTable(lxw_worksheet* sheet, const QStringList& header,
                     const std::vector<QStringList>& rows, lxw_format* bold, lxw_format* text,
                     lxw_format* wrapped, int widest, int wholeColumn = -1) {
    std::vector<int> widths(static_cast<std::size_t>(header.size()), 0);
    const auto measure = [&widths](const QStringList& cells) {
        for (qsizetype column = 0; column < cells.size(); ++column) {
            int& width = widths[static_cast<std::size_t>(column)];
            width = std::max(width, ShownWidth(cells[column]));
        }
    };
    measure(header);
    for (const QStringList& cells : rows) {
        measure(cells);
    }
    // The filter's button takes about two characters of the header.
    // `wholeColumn` (the frames) is never capped: a frame is not broken.
    std::vector<int> caps(widths.size(), widest);
    if (wholeColumn >= 0) {
        caps[static_cast<std::size_t>(wholeColumn)] = std::numeric_limits<int>::max();
    }
    std::vector<int> shown(widths.size());
    for (std::size_t column = 0; column < widths.size(); ++column) {
        shown[column] = std::min(widths[column] + 3, caps[column]);
    }
    const auto put = [&](lxw_row_t row, const QStringList& cells, lxw_format* format) {
        int lines = 1;
        for (qsizetype column = 0; column < cells.size(); ++column) {
            const std::size_t c = static_cast<std::size_t>(column);
            const bool wraps = format != bold && widths[c] + 3 > caps[c];
            const QByteArray utf8 = cells[column].toUtf8();
            const lxw_error error =
                worksheet_write_string(sheet, row, static_cast<lxw_col_t>(column), utf8.constData(),
                                       wraps ? wrapped : format);
            if (error != LXW_NO_ERROR) {
                return error;
            }
            if (wraps) {
                int cellLines = 0;
                for (const QString& line : cells[column].split(u'\n')) {
                    cellLines += std::max(1, (ShownWidth(line) + shown[c] - 3) / (shown[c] - 2));
                }
                lines = std::max(lines, cellLines);
            }
        }
        if (lines > 1) {
            // The spreadsheet's default row is 15 points for a line.
            return worksheet_set_row(sheet, row, 15.0 * lines, nullptr);
        }
        return LXW_NO_ERROR;
    };
    if (lxw_error error = put(0, header, bold); error != LXW_NO_ERROR) {
        return error;
    }
    lxw_row_t row = 1;
    for (const QStringList& cells : rows) {
        if (lxw_error error = put(row++, cells, text); error != LXW_NO_ERROR) {
            return error;
        }
    }
    worksheet_freeze_panes(sheet, 1, 0);
    if (lxw_error error =
            worksheet_autofilter(sheet, 0, 0, row - 1, static_cast<lxw_col_t>(header.size() - 1));
        error != LXW_NO_ERROR) {
        return error;
    }
    for (std::size_t column = 0; column < widths.size(); ++column) {
        worksheet_set_column(sheet, static_cast<lxw_col_t>(column), static_cast<lxw_col_t>(column),
                             shown[column], widths[column] + 3 > caps[column] ? wrapped : text);
    }
    worksheet_set_landscape(sheet);
    worksheet_set_paper(sheet, 9);  // A4
    worksheet_fit_to_pages(sheet, 1, 0);
    worksheet_repeat_rows(sheet, 0, 0);
    return LXW_NO_ERROR;
}

// The workbook at `file`, its temporary files in `folder`.
QString FillWorkbook(const QString& path, const QByteArray& file, const QByteArray& folder,
                     const CommandSheet& sheet) {
    lxw_workbook_options options{};
    options.tmpdir = const_cast<char*>(folder.constData());
    std::unique_ptr<lxw_workbook, WorkbookCloser> workbook(
        workbook_new_opt(file.constData(), &options));
    if (!workbook) {
        return XlsxError(path, LXW_ERROR_CREATING_XLSX_FILE);
    }
    lxw_format* bold = workbook_add_format(workbook.get());
    format_set_bold(bold);
    format_set_num_format(bold, "@");
    lxw_format* text = workbook_add_format(workbook.get());
    format_set_num_format(text, "@");
    format_set_align(text, LXW_ALIGN_VERTICAL_TOP);
    lxw_format* wrapped = workbook_add_format(workbook.get());
    format_set_num_format(wrapped, "@");
    format_set_text_wrap(wrapped);
    format_set_align(wrapped, LXW_ALIGN_VERTICAL_TOP);

    const QByteArray title = SheetTitle(sheet).toUtf8();
    lxw_doc_properties properties{};
    properties.title = const_cast<char*>(title.constData());
    workbook_set_properties(workbook.get(), &properties);

    QSet<QString> taken;
    const auto addSheet = [&](const QString& wanted) {
        return workbook_add_worksheet(workbook.get(),
                                      SheetName(wanted, taken).toUtf8().constData());
    };
    lxw_worksheet* notes = addSheet(Text(kNotesSheet));
    std::vector<QStringList> noteRows;
    for (const SheetNote& note : SheetNotes(sheet)) {
        noteRows.push_back({note.heading, note.text});
    }
    lxw_error error = notes == nullptr ? LXW_ERROR_NULL_PARAMETER_IGNORED
                                       : WriteTable(notes, {Text(kTitle), SheetTitle(sheet)},
                                                    noteRows, bold, text, wrapped, 100);
    const QStringList columns = SheetColumns();
    for (const SheetSection& line : sheet.lines) {
        if (error != LXW_NO_ERROR) {
            break;
        }
        lxw_worksheet* lineSheet = addSheet(line.name);
        if (lineSheet == nullptr) {
            error = LXW_ERROR_NULL_PARAMETER_IGNORED;
            break;
        }
        std::vector<QStringList> rows;
        rows.reserve(line.rows.size());
        for (const SheetRow& row : line.rows) {
            rows.push_back(SheetCells(row));
        }
        // Narrow enough that the sheet fitted to a landscape page's width prints at a readable
        // size: the frames stay whole, the long outputs and replies wrap.
        error = WriteTable(lineSheet, columns, rows, bold, text, wrapped, 32, kFrameColumn);
    }
    if (error != LXW_NO_ERROR) {
        return XlsxError(path, error);
    }
    const lxw_error closed = workbook_close(workbook.release());
    return closed == LXW_NO_ERROR ? QString() : XlsxError(path, closed);
}

}  // namespace

QString WriteSheetXlsx(const QString& path, const CommandSheet& sheet) {
    // The library writes a file by its name: the workbook is made in a folder of its own and
    // copied into place whole.
    return SaveFileWhole(path, Text(kCannotWrite), [&](QIODevice& out) {
        QTemporaryDir folder;
        if (!folder.isValid()) {
            return XlsxError(path, LXW_ERROR_CREATING_TMPFILE);
        }
        const QString made = folder.filePath(QStringLiteral("sheet.xlsx"));
        // The library opens the workbook by a UTF-8 name (on Windows too), and makes its
        // temporary files in a folder named in the system's 8-bit encoding.
        if (QString error =
                FillWorkbook(path, QDir::toNativeSeparators(made).toUtf8(),
                             QFile::encodeName(QDir::toNativeSeparators(folder.path())), sheet);
            !error.isEmpty()) {
            return error;
        }
        QFile file(made);
        if (!file.open(QIODevice::ReadOnly)) {
            return Text(kCannotWriteXlsx).arg(path, ReadErrorText(made, file));
        }
        out.write(file.readAll());  // a failed write shows in the commit
        return QString();
    });
}

QString WriteSheetFile(const QString& path, const CommandSheet& sheet) {
    if (const QString error = SheetPathError(path); !error.isEmpty()) {
        return error;
    }
    if (path.endsWith(".xlsx", Qt::CaseInsensitive)) {
        return WriteSheetXlsx(path, sheet);
    }
    if (IsPdfSheetPath(path)) {
        PrintedPages pages;
        pages.title = SheetTitle(sheet);
        pages.creator = QStringLiteral("cmdlookup");
        pages.markup = SheetNotesBody(sheet);
        // Each line one long table, a darker rule between its machines.
        for (const SheetSection& line : sheet.lines) {
            PrintedTable table;
            table.heading = SheetSectionName(line);
            table.columns = SheetColumns();
            // 代号, 线路, 机器, 地址, 功能 one line each (a long name wraps beyond its part),
            // 指令 whole, 输出 and 回复 share the rest.
            table.widths = {0.2, 0.12, 0.14, 0.05, 0.12, 0.1, 0, 0.12};
            table.fits = {ColumnFit::OneLine, ColumnFit::OneLine, ColumnFit::OneLine,
                          ColumnFit::OneLine, ColumnFit::OneLine, ColumnFit::Share,
                          ColumnFit::Frame,   ColumnFit::Share};
            table.groupColumn = 3;  // 地址
            table.rows.reserve(line.rows.size());
            for (const SheetRow& row : line.rows) {
                table.rows.push_back(SheetCells(row));
            }
            pages.tables.push_back(std::move(table));
        }
        pages.headLeft = sheet.texts.name;
        pages.headRight = Text(kTitle);
        pages.footLeft = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
        // A row's eight columns with a frame of up to 22 bytes whole on one line.
        pages.landscape = true;
        pages.noFontText = Text(kNoChineseFont);
        pages.noGuiText = Text(kNoGui);
        pages.cannotDrawText = Text(kCannotDraw);
        pages.cannotWriteText = Text(kCannotWrite);
        return WriteMarkupPdf(path, pages);
    }
    const QByteArray text =
        path.endsWith(".csv", Qt::CaseInsensitive) ? SheetCsv(sheet) : SheetHtml(sheet);
    return SaveFileWhole(path, Text(kCannotWrite), [&text](QIODevice& file) {
        file.write(text);
        return QString();
    });
}

}  // namespace cmdlookup
