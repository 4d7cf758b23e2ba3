#include "site/site_report_pdf.h"

#include <QAbstractTextDocumentLayout>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRawFont>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

namespace cmdlookup {

namespace {

constexpr char kNoChineseFont[] =
    "没有含中文字形的字体，无法生成 PDF 报告（请安装文泉驿微米黑或 Noto Sans CJK）：%1";
constexpr char kNoGui[] = "PDF 报告需要图形界面的运行环境：%1";
constexpr char kCannotDraw[] = "无法生成 PDF 报告 %1";
constexpr char kPage[] = "第 %1 页，共 %2 页";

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
constexpr char kSampleGlyphs[] = "调试报告一致台不一没有回复未完成名称地址设置结果时间第页共";

constexpr qreal kMarginMm = 15;
constexpr qreal kFontPoints = 9;
constexpr qreal kFootPoints = 8;
constexpr int kResolution = 300;  // dots per inch of the layout; the text itself stays vector

// Drawn in the report's own family: the markup names none, so every text takes the document's.
// Every cell of a machine table is one size and its settings one line: the layout breaks a row's
// cells between pages each on its own, so a row of one line moves to the next page whole.
constexpr char kStyle[] =
    "h1 { font-size: 16pt; }\n"
    "h2 { font-size: 12pt; }\n"
    "p.totals { font-size: 12pt; font-weight: bold; }\n"
    "table { border-collapse: collapse; }\n"
    "th, td { border: 0.5pt solid #666666; padding: 2pt; font-size: 8pt; }\n"
    "th { background-color: #eeeeee; text-align: left; }\n"
    "td.brief { white-space: nowrap; }\n"
    "td.differs, td.unfinished { font-weight: bold; }\n";

QString Text(const char* text) {
    return QString::fromUtf8(text);
}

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

// Every table as wide as the page, its borders single lines. A machine table's <thead> is its
// header row (QTextTableFormat's header rows), which the layout repeats at the top of each page
// the table spans.
void FullWidthTables(QTextDocument& document) {
    for (QTextFrame* frame : document.rootFrame()->childFrames()) {
        if (auto* table = qobject_cast<QTextTable*>(frame)) {
            QTextTableFormat format = table->format();
            format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
            format.setCellSpacing(0);
            table->setFormat(format);
        }
    }
}

QString DrawPdf(QIODevice& file, const QString& path, const QString& title, const QString& creator,
                const QString& markup, const QString& family) {
    QPdfWriter writer(&file);
    writer.setTitle(title);
    writer.setCreator(creator);
    writer.setResolution(kResolution);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                     QMarginsF(kMarginMm, kMarginMm, kMarginMm, kMarginMm),
                                     QPageLayout::Millimeter));
    QPainter painter;
    if (!painter.begin(&writer)) {
        return Text(kCannotDraw).arg(path);
    }

    QTextDocument document;
    document.documentLayout()->setPaintDevice(&writer);
    QFont font(family);
    font.setPointSizeF(kFontPoints);
    document.setDefaultFont(font);
    document.setDefaultStyleSheet(Text(kStyle));
    document.setDocumentMargin(0);
    document.setHtml(markup);
    FullWidthTables(document);

    // The page's body above a foot that carries the page number.
    const QRect paper = writer.pageLayout().paintRectPixels(kResolution);
    const qreal foot = kFootPoints * 2.5 * kResolution / 72.0;
    const QSizeF body(paper.width(), paper.height() - foot);
    document.setPageSize(body);

    QFont footFont(family);
    footFont.setPointSizeF(kFootPoints);
    const int pages = document.pageCount();
    for (int page = 0; page < pages; ++page) {
        if (page > 0) {
            writer.newPage();
        }
        painter.save();
        painter.translate(0, -page * body.height());
        document.drawContents(&painter, QRectF(QPointF(0, page * body.height()), body));
        painter.restore();
        painter.setFont(footFont);
        painter.drawText(QRectF(0, body.height(), body.width(), foot),
                         Qt::AlignHCenter | Qt::AlignBottom, Text(kPage).arg(page + 1).arg(pages));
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
    return WriteMarkupPdf(path, SiteReportTitle(report),
                          QStringLiteral("cmdlookup ") + report.version, SiteReportBody(report));
}

QString WriteMarkupPdf(const QString& path, const QString& title, const QString& creator,
                       const QString& body) {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
        return Text(kNoGui).arg(path);
    }
    const QString family = SiteReportFontFamily();
    if (family.isEmpty()) {
        return Text(kNoChineseFont).arg(path);
    }
    return SaveSiteReport(
        path, [&](QIODevice& file) { return DrawPdf(file, path, title, creator, body, family); });
}

}  // namespace cmdlookup
