// The command sheet of 250 machines (about 7,000 rows) from the site in memory to the file on
// disk, as XLSX, CSV and PDF, each beside a bare write of the same cells with the library alone:
//   - XLSX: the same cells, text, through libxlsxwriter with nothing else (no sizing, no filter);
//   - CSV: the same bytes through a plain QFile;
//   - PDF: each row's cells as one line of text, drawn by QPainter into Qt's PDF writer.
// Medians of alternating rounds (--rounds=N, 7 unless given), and the first of each in the process.
// Prints one table with every goal, met or not.
#include <xlsxwriter.h>

#include <QElapsedTimer>
#include <QFile>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "site/sheet/command_sheet.h"

namespace cmdlookup {
namespace {

constexpr int kMachines = 250;

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double TimeMs(const std::function<bool()>& work) {
    QElapsedTimer timer;
    timer.start();
    const bool done = work();
    const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    return done ? ms : -1;
}

// 250 machines on two lines, every output named, on one profile.
Site Site250() {
    Site site;
    site.texts.name = "2号楼配电工程";
    site.texts.technician = "王工";
    MachineSettings settings;
    settings.cascaded = true;
    site.profiles.insert("走廊", settings);
    for (int l = 0; l < 2; ++l) {
        SiteLine line;
        line.name = QStringLiteral("%1号线").arg(l + 1);
        line.port = QStringLiteral("ttyUSB%1").arg(l);
        site.lines.push_back(line);
    }
    for (int i = 0; i < kMachines; ++i) {
        SiteMachine machine;
        machine.line = site.lines[static_cast<std::size_t>(i % 2)].name;
        machine.address = static_cast<std::uint8_t>(i / 2 + 1);
        machine.name = QStringLiteral("%1楼配电间").arg(i + 1);
        machine.profile = "走廊";
        OutputNames names;
        for (int ch = 0; ch < kOutputCount; ++ch) {
            names[static_cast<std::size_t>(ch)] = QStringLiteral("回路 %1").arg(ch + 1);
        }
        machine.outputs = names;
        site.machines.push_back(machine);
    }
    return site;
}

bool BareXlsx(const QString& path, const CommandSheet& sheet) {
    lxw_workbook* workbook = workbook_new(QFile::encodeName(path).constData());
    for (const SheetSection& line : sheet.lines) {
        lxw_worksheet* worksheet = workbook_add_worksheet(workbook, line.name.toUtf8().constData());
        lxw_row_t row = 0;
        for (const SheetRow& r : line.rows) {
            const QStringList cells = SheetCells(r);
            for (qsizetype c = 0; c < cells.size(); ++c) {
                worksheet_write_string(worksheet, row, static_cast<lxw_col_t>(c),
                                       cells[c].toUtf8().constData(), nullptr);
            }
            ++row;
        }
    }
    return workbook_close(workbook) == LXW_NO_ERROR;
}

bool BareFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Each row's cells as one line of text, as many lines as a page takes, with nothing else.
bool BarePdf(const QString& path, const CommandSheet& sheet) {
    QPdfWriter writer(path);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(300);
    QPainter painter;
    if (!painter.begin(&writer)) {
        return false;
    }
    QFont font = painter.font();
    font.setPointSizeF(8);
    painter.setFont(font);
    const qreal step = QFontMetricsF(font, &writer).lineSpacing();
    const qreal height = writer.height();
    qreal y = step;
    for (const SheetSection& line : sheet.lines) {
        for (const SheetRow& row : line.rows) {
            if (y > height) {
                writer.newPage();
                y = step;
            }
            painter.drawText(QPointF(0, y), SheetCells(row).join(QStringLiteral("  ")));
            y += step;
        }
    }
    return painter.end();
}

void Line(const QString& figure, const QString& ours, const QString& reference,
          const QString& ratio, const QString& goal, const QString& verdict) {
    const QString line = "| " + figure.leftJustified(36) + " | " + ours.rightJustified(11) + " | " +
                         reference.rightJustified(11) + " | " + ratio.rightJustified(7) + " | " +
                         goal.leftJustified(10) + " | " + verdict.leftJustified(4) + " |";
    std::puts(line.toUtf8().constData());
    std::fflush(stdout);
}

QString Ms(double ms) {
    return QString::number(ms, 'f', 2) + " ms";
}

struct Figure {
    double first = 0;
    double median = 0;
    double bare = 0;
};

// The first of ours, then `rounds` of ours and the bare write alternating.
Figure Measure(int rounds, const std::function<bool()>& ours, const std::function<bool()>& bare) {
    Figure figure;
    figure.first = TimeMs(ours);
    std::vector<double> mine;
    std::vector<double> theirs;
    for (int i = 0; i < rounds; ++i) {
        mine.push_back(TimeMs(ours));
        theirs.push_back(TimeMs(bare));
    }
    figure.median = Median(mine);
    figure.bare = Median(theirs);
    return figure;
}

void Row(const QString& what, const Figure& f, double goalMs) {
    const bool met = f.first > 0 && f.median > 0 && f.first < goalMs && f.median < goalMs;
    Line(what, Ms(f.median), Ms(f.bare),
         f.bare > 0 ? QString::number(f.median / f.bare, 'f', 1) + "×" : QStringLiteral("–"),
         "< " + QString::number(goalMs, 'f', 0) + " ms", met ? "met" : "MISS");
    Line("  the first in the process", Ms(f.first), "", "", "", "");
}

int Main(int rounds) {
    QTemporaryDir dir;
    const Site site = Site250();
    const SheetForm form = SheetForms().front();
    const CommandSheet sheet = SiteSheet(site, form);
    std::size_t rows = 0;
    for (const SheetSection& line : sheet.lines) {
        rows += line.rows.size();
    }
    const QByteArray csv = SheetCsv(sheet);

    Line("sheet of 250 machines (medians)", "cmdlookup", "bare write", "ratio", "goal", "");
    Line(QString(36, u'-'), QString(11, u'-'), QString(11, u'-'), QString(7, u'-'),
         QString(10, u'-'), QString(4, u'-'));
    const auto write = [&](const QString& name) {
        return [&, name] {
            return WriteSheetFile(dir.filePath(name), SiteSheet(site, form)).isEmpty();
        };
    };
    const Figure rowsOnly = Measure(
        rounds, [&] { return !SiteSheet(site, form).lines.empty(); }, [] { return true; });
    Line("  its rows built from the site", Ms(rowsOnly.median), "", "", "", "");
    Row("to XLSX",
        Measure(rounds, write("sheet.xlsx"),
                [&] { return BareXlsx(dir.filePath("bare.xlsx"), sheet); }),
        1000);
    Row("to CSV",
        Measure(rounds, write("sheet.csv"),
                [&] { return BareFile(dir.filePath("bare.csv"), csv); }),
        100);
    Row("to PDF",
        Measure(std::max(1, rounds / 2), write("sheet.pdf"),
                [&] { return BarePdf(dir.filePath("bare.pdf"), sheet); }),
        3000);
    std::printf(
        "\n%zu rows on 2 lines; timed from the site in memory to the file on disk (the rows built, "
        "laid out and written whole). XLSX %lld bytes, CSV %lld bytes, PDF %lld bytes. Bare "
        "writes take the cells already made: libxlsxwriter alone, a plain QFile, each row's cells "
        "as one line of text drawn by QPainter into Qt's PDF writer. Medians of %d (PDF: %d) "
        "alternating rounds.\n",
        rows, static_cast<long long>(QFile(dir.filePath("sheet.xlsx")).size()),
        static_cast<long long>(QFile(dir.filePath("sheet.csv")).size()),
        static_cast<long long>(QFile(dir.filePath("sheet.pdf")).size()), rounds,
        std::max(1, rounds / 2));
    return 0;
}

}  // namespace
}  // namespace cmdlookup

int main(int argc, char* argv[]) {
    // The PDF needs a Gui application; no display is needed.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    // --rounds=N: how many alternating rounds (7 unless given; the PDF's are half).
    int rounds = 7;
    for (int i = 1; i < argc; ++i) {
        if (QByteArray(argv[i]).startsWith("--rounds=")) {
            rounds = std::max(1, QByteArray(argv[i]).mid(9).toInt());
        }
    }
    return cmdlookup::Main(rounds);
}
