#include "site/print/site_report_pdf.h"

#include <QAbstractTextDocumentLayout>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRawFont>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>
#include <algorithm>
#include <cmath>

#include "settings/text_helpers.h"
#include "site/print/pdf_tables.h"

namespace cmdlookup {

namespace {

constexpr char kNoChineseFont[] =
    "没有含中文字形的字体，无法生成 PDF 报告（请安装文泉驿微米黑或 Noto Sans CJK）：%1";
constexpr char kNoGui[] = "PDF 报告需要图形界面的运行环境：%1";
constexpr char kCannotDraw[] = "无法生成 PDF 报告 %1";

// Fonts known to carry the Chinese glyphs, Linux's first, then Windows' and macOS's.
constexpr const char* kChineseFamilies[] = {
    "WenQuanYi Micro Hei",
    "Noto Sans CJK SC",
    "Source Han Sans SC",
    "Noto Sans SC",
    "WenQuanYi Zen Hei",
    "Microsoft YaHei",
    "SimHei",
    "SimSun",
    "PingFang SC",
    "Heiti SC",
    "AR PL UMing CN",
};

// Glyphs every report draws: the title, the totals, the table's heads.
constexpr char kSampleGlyphs[] =
    "调试验收报告一致台不一没有回复未完成名称地址设置结果时间第页共签字日期";

constexpr qreal kMarginMm = 15;
constexpr qreal kFontPoints = 9;
constexpr qreal kFootPoints = 8;           // the page's header and footer
constexpr qreal kTablePoints = 8;          // a long table's cells, as the markup's
constexpr qreal kSmallestFramePoints = 6;  // a long table's frames, when they are long
constexpr qreal kHeadingPoints = 12;       // a long table's heading, as the markup's h2
constexpr qreal kRulePoints = 0.5;
// A table's rules in the layout's own pixels (1/96 inch, whatever the device): 0.5 point.
constexpr qreal kRulePixels = 0.5 * 96 / 72;
constexpr int kResolution = 300;  // dots per inch of the layout; the text itself stays vector

// Drawn in the report's own family: the markup names none, so every text takes the document's.
// Every cell of a machine table is one size and (but for a long result) one line: the layout
// breaks a row's cells between pages each on its own, so a row of one line moves to the next
// page whole.
constexpr char kStyle[] =
    "h1 { font-size: 16pt; }\n"
    "h2 { font-size: 12pt; }\n"
    "p.totals { font-size: 12pt; font-weight: bold; }\n"
    "p.setting, p.port, p.nothing { font-weight: bold; }\n"
    "table { border-collapse: collapse; }\n"
    "th, td { border: 0.67px solid #888888; padding: 2px 3px; font-size: 8pt; }\n"
    "th { background-color: #eeeeee; text-align: left; }\n"
    "table.texts th, table.signoff th { background-color: transparent; }\n"
    "table.delays td { text-align: right; }\n"
    "td.differs, td.unfinished, td.writecut { font-weight: bold; }\n"
    "table.signoff td, table.signoff th { padding-top: 28px; }\n";

bool HasGlyphs(const QString& family) {
    const QRawFont font = QRawFont::fromFont(QFont(family), QFontDatabase::SimplifiedChinese);
    if (!font.isValid()) {
        return false;
    }
    for (const QChar c : Text(kSampleGlyphs)) {
        if (!font.supportsCharacter(c)) {
            return false;
        }
    }
    return true;
}

// Every table as wide as the page, its rules thin single lines (collapsed, no raised frame).
// Its column widths are those of its first row's cells, fixed. A table's <thead> is its header
// row (QTextTableFormat's header rows), which the layout repeats at the top of each page the
// table spans.
void ThinFullWidthTables(QTextDocument& document) {
    for (QTextFrame* frame : document.rootFrame()->childFrames()) {
        if (auto* table = qobject_cast<QTextTable*>(frame)) {
            QTextTableFormat format = table->format();
            format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
            format.setCellSpacing(0);
            format.setBorderCollapse(true);
            format.setBorder(kRulePixels);
            format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
            format.setBorderBrush(QColor(0x88, 0x88, 0x88));
            table->setFormat(format);
        }
    }
}

int PageOf(qreal y, qreal pageHeight) {
    return static_cast<int>(std::floor(y / pageHeight));
}

// Where the layout puts the top of `block` now (the layout follows every format change).
qreal TopOf(QTextDocument& document, const QTextBlock& block) {
    return document.documentLayout()->blockBoundingRect(block).top();
}

void BreakBefore(const QTextBlock& block) {
    QTextCursor cursor(block);
    QTextBlockFormat format = block.blockFormat();
    format.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
    cursor.setBlockFormat(format);
}

// What belongs together stays on one page, from the top of the document down (a page break
// moves only what follows it): a table's lead-in (its heading, and the paragraphs between the
// heading and the table: a line's port fault, a settings table's name) with the table's first
// row under its header, so that no heading stands alone at the foot of a page; and a machine's
// row with the row of its output names under it (the one row that spans every column), the
// machine's row starting the next page when the two would part.
void KeepTogether(QTextDocument& document, qreal pageHeight) {
    for (QTextFrame* frame : document.rootFrame()->childFrames()) {
        auto* table = qobject_cast<QTextTable*>(frame);
        if (table == nullptr) {
            continue;
        }
        const int first = table->format().headerRowCount();
        if (first < table->rows()) {
            // Back from the table through its lead-in, to its heading: a paragraph or two at
            // most (a line's port fault, a settings table's name), none of them in a table.
            const QTextBlock last = document.findBlock(table->firstPosition() - 1);
            QTextBlock lead = last;
            for (QTextBlock block = last;
                 block.isValid() && last.blockNumber() - block.blockNumber() < 3;
                 block = block.previous()) {
                if (QTextCursor(block).currentTable() != nullptr) {
                    break;
                }
                if (block.blockFormat().headingLevel() > 0) {
                    lead = block;
                    break;
                }
            }
            const QTextBlock row = table->cellAt(first, 0).firstCursorPosition().block();
            if (lead.isValid() && QTextCursor(lead).currentTable() == nullptr &&
                PageOf(TopOf(document, lead), pageHeight) !=
                    PageOf(TopOf(document, row), pageHeight)) {
                BreakBefore(lead);
            }
        }
        for (int r = first + 1; r < table->rows(); ++r) {
            const QTextTableCell cell = table->cellAt(r, 0);
            if (cell.columnSpan() != table->columns()) {
                continue;
            }
            const QTextBlock machine = table->cellAt(r - 1, 0).firstCursorPosition().block();
            if (PageOf(TopOf(document, machine), pageHeight) !=
                PageOf(TopOf(document, cell.firstCursorPosition().block()), pageHeight)) {
                BreakBefore(machine);
            }
        }
    }
}

// The sign-off (the last table, under its heading) on one page: when the page's end falls
// between its heading and its last row, the heading starts the next page.
void SignOffOnOnePage(QTextDocument& document, qreal pageHeight) {
    QTextTable* last = nullptr;
    for (QTextFrame* frame : document.rootFrame()->childFrames()) {
        if (auto* table = qobject_cast<QTextTable*>(frame)) {
            last = table;
        }
    }
    if (last == nullptr) {
        return;
    }
    const QTextBlock heading = document.findBlock(last->firstPosition() - 1);
    if (!heading.isValid()) {
        return;
    }
    QAbstractTextDocumentLayout* layout = document.documentLayout();
    const qreal top = layout->blockBoundingRect(heading).top();
    const qreal bottom = layout->frameBoundingRect(last).bottom();
    if (std::floor(top / pageHeight) == std::floor((bottom - 1) / pageHeight)) {
        return;
    }
    QTextCursor cursor(heading);
    QTextBlockFormat format = heading.blockFormat();
    format.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
    cursor.setBlockFormat(format);
}

QString DrawPdf(QIODevice& file, const QString& path, const PrintedPages& printed,
                const QString& family) {
    QPdfWriter writer(&file);
    writer.setTitle(printed.title);
    writer.setCreator(printed.creator);
    writer.setResolution(kResolution);
    writer.setPageLayout(QPageLayout(
        QPageSize(QPageSize::A4),
        printed.landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
        QMarginsF(kMarginMm, kMarginMm, kMarginMm, kMarginMm), QPageLayout::Millimeter));
    QPainter painter;
    if (!painter.begin(&writer)) {
        return (printed.cannotDrawText.isEmpty() ? Text(kCannotDraw) : printed.cannotDrawText)
            .arg(path);
    }

    QTextDocument document;
    document.documentLayout()->setPaintDevice(&writer);
    QFont font(family);
    font.setPointSizeF(kFontPoints);
    document.setDefaultFont(font);
    document.setDefaultStyleSheet(Text(kStyle));
    document.setDocumentMargin(0);
    document.setHtml(printed.markup);
    const qreal dots = kResolution / 72.0;  // per point
    ThinFullWidthTables(document);

    // Each page: a header (the site, the report's kind) and a footer (the date, the page of how
    // many), each a line of small text apart from the body by a thin rule.
    const QRect paper = writer.pageLayout().paintRectPixels(kResolution);
    const qreal band = kFootPoints * 2.5 * dots;
    const QSizeF body(paper.width(), paper.height() - 2 * band);
    document.setPageSize(body);
    KeepTogether(document, body.height());
    SignOffOnOnePage(document, body.height());

    QFont bandFont(family);
    bandFont.setPointSizeF(kFootPoints);
    const QPen rule(QColor(0x88, 0x88, 0x88), kRulePoints * dots);
    const QString& site = printed.headLeft;
    const QString& kind = printed.headRight;
    const QString& date = printed.footLeft;
    // The long tables after the markup, from where its text ends on its last page.
    const int markupPages = document.pageCount();
    const qreal markupEnd =
        document.documentLayout()->blockBoundingRect(document.lastBlock()).bottom() -
        (markupPages - 1) * body.height();
    TableStyle style;
    style.text = QFont(family);
    style.text.setPointSizeF(kTablePoints);
    style.header = style.text;
    style.header.setBold(true);
    style.frame = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    style.frame.setPointSizeF(kTablePoints);
    style.smallestFrame = kSmallestFramePoints;
    style.heading = QFont(family);
    style.heading.setPointSizeF(kHeadingPoints);
    style.heading.setBold(true);
    style.padding = 2 * dots;
    style.rule = kRulePoints * dots;
    style.ruleColour = QColor(0x88, 0x88, 0x88);
    style.groupRuleColour = QColor(0x44, 0x44, 0x44);
    style.headerFill = QColor(0xee, 0xee, 0xee);
    const TablePages tables(printed.tables, style, &writer, body, markupEnd);
    const int pages = std::max(markupPages, markupPages - 1 + tables.pageCount());
    for (int page = 0; page < pages; ++page) {
        if (page > 0) {
            writer.newPage();
        }
        if (page < markupPages) {
            painter.save();
            painter.translate(0, band - page * body.height());
            document.drawContents(&painter, QRectF(QPointF(0, page * body.height()), body));
            painter.restore();
        }
        painter.save();
        painter.translate(0, band);
        tables.drawPage(painter, page - (markupPages - 1));
        painter.restore();

        painter.setFont(bandFont);
        painter.setPen(QPen());
        const QRectF head(0, 0, body.width(), band * 0.7);
        painter.drawText(head, Qt::AlignLeft | Qt::AlignTop, site);
        painter.drawText(head, Qt::AlignRight | Qt::AlignTop, kind);
        const QRectF foot(0, paper.height() - band * 0.7, body.width(), band * 0.7);
        painter.drawText(foot, Qt::AlignLeft | Qt::AlignBottom, date);
        painter.drawText(foot, Qt::AlignRight | Qt::AlignBottom,
                         SiteReportPageText(page + 1, pages));
        painter.setPen(rule);
        painter.drawLine(QPointF(0, band * 0.75), QPointF(body.width(), band * 0.75));
        painter.drawLine(QPointF(0, paper.height() - band * 0.75),
                         QPointF(body.width(), paper.height() - band * 0.75));
        painter.setPen(QPen());
    }
    painter.end();
    return {};
}

}  // namespace

QString SiteReportFontFamily() {
    const QStringList families = QFontDatabase::families();
    for (const char* name : kChineseFamilies) {
        const QString family = Text(name);
        if (families.contains(family, Qt::CaseInsensitive) && HasGlyphs(family)) {
            return family;
        }
    }
    for (const QString& family : QFontDatabase::families(QFontDatabase::SimplifiedChinese)) {
        if (HasGlyphs(family)) {
            return family;
        }
    }
    return {};
}

QString WriteSiteReportFile(const QString& path, const SiteReport& report) {
    if (!IsPdfReportPath(path)) {
        return WriteSiteReportHtml(path, report);
    }
    PrintedPages pages;
    pages.title = SiteReportTitle(report);
    pages.creator = QStringLiteral("cmdlookup ") + report.version;
    pages.markup = SiteReportBody(report);
    pages.headLeft = report.site.texts.name;
    pages.headRight = SiteReportKind(report);
    pages.footLeft = SiteReportDate(report);
    return WriteMarkupPdf(path, pages);
}

QString WriteMarkupPdf(const QString& path, const PrintedPages& pages) {
    const auto text = [](const QString& own, const char* report) {
        return own.isEmpty() ? Text(report) : own;
    };
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
        return text(pages.noGuiText, kNoGui).arg(path);
    }
    const QString family = SiteReportFontFamily();
    if (family.isEmpty()) {
        return text(pages.noFontText, kNoChineseFont).arg(path);
    }
    const auto draw = [&](QIODevice& file) { return DrawPdf(file, path, pages, family); };
    return pages.cannotWriteText.isEmpty() ? SaveSiteReport(path, draw)
                                           : SaveFileWhole(path, pages.cannotWriteText, draw);
}

}  // namespace cmdlookup
