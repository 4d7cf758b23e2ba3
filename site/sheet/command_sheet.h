// The command sheet: every frame of a site a control system sends, named, in the notation the
// integrator types, with the reply the queries get.
//
// Per machine: 开启某一路 and 关闭某一路 for each output (with its name), 打开8路, 关闭8路,
// 顺序开启, 逆序关闭, 锁定, 非锁定, 级联/非级联开关, 状态查询, 机器查询, and its planned settings
// as 间隔时间设置 and 级联保存 or 非级联保存; per line: 所有机器开启, 所有机器关闭. Each row has a
// plain-ASCII id a control system's driver can name its command by (L1_M03_CH1_ON, L1_ALL_OFF):
// the line's place in the site file, the address, the function; the same on every run. Every frame
// is built by the window's own command logic on plain-record fields, the type found in the
// catalogue by its name.
//
// Written as XLSX (one sheet per line after a first sheet 说明), CSV (UTF-8 with a byte order
// mark, RFC 4180 quoting), HTML or PDF (the report's printing, a section 说明 first); each file
// whole or not at all. Qt Core, Qt Gui for the PDF.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "device/frame_text.h"
#include "device/machine_settings.h"
#include "site/file/site_file.h"

namespace cmdlookup {

// How the sheet writes a frame: one of the five texts of the device window's "复制为", a
// decimal list (85,1,160,0,3,162) or a Python byte string (b"\x55\x01\xA0\x00\x03\xA2").
struct SheetForm {
    const char* name;              // as --form takes it
    QString label;                 // as a person reads it
    std::optional<TextForm> text;  // none: the decimal list, or the byte string
    bool python = false;           // with no `text`: the byte string
    // Whether the form writes bytes in decimal: its other texts do too.
    bool decimal() const { return !text && !python; }
};
// Spaced first: the default.
std::vector<SheetForm> SheetForms();
std::optional<SheetForm> SheetFormNamed(const QString& name);
QString SheetFrameText(std::span<const std::uint8_t> bytes, const SheetForm& form);
// One byte as the form's other texts write it: hex (A0) or, in the decimal form, decimal (160).
QString SheetByteText(std::uint8_t byte, const SheetForm& form);

struct SheetRow {
    QString id;  // L1_M03_CH1_ON
    QString line;
    QString machine;
    QString address;   // hex, 00 for a whole line
    QString function;  // the catalogue's name of the type
    QString output;    // CH3 功放 1, or the planned settings in brief
    QString frame;     // in the sheet's form
    QString reply;     // what a query gets back; empty when nothing
    int type = 0;      // the catalogue row
    Bytes bytes;
};

// One line's part of the sheet: the line and its machines' rows.
struct SheetSection {
    QString name;  // empty for machines in no site
    std::optional<SiteLine> line;
    int machines = 0;
    std::vector<SheetRow> rows;
};

struct CommandSheet {
    SiteTexts texts;
    SheetForm form;
    std::vector<SheetSection> lines;
    // The machine whose settings make 说明's example of a machine query's reply: the first
    // with planned settings, else the first machine with the settings a machine starts with.
    std::uint8_t exampleAddress = 1;
    std::optional<MachineSettings> exampleSettings;
};

// The sheet of `site`, of its line `line` alone when given (the caller has checked it is one).
CommandSheet SiteSheet(const Site& site, const SheetForm& form,
                       const std::optional<QString>& line = std::nullopt);
// The sheet of machines at `addresses`, in no site: no names, no planned settings, one line.
CommandSheet AddressSheet(const std::vector<std::uint8_t>& addresses, const SheetForm& form);

QStringList SheetColumns();
QStringList SheetCells(const SheetRow& row);

// The 说明 section as headings and texts, in order.
struct SheetNote {
    QString heading;
    QString text;
};
std::vector<SheetNote> SheetNotes(const CommandSheet& sheet);
QString SheetTitle(const CommandSheet& sheet);

// Every row of every line, the columns as the header, as CSV: UTF-8 with a byte order mark,
// CR LF line ends, fields quoted by RFC 4180 where they need it.
QByteArray SheetCsv(const CommandSheet& sheet);
// The title and 说明, in markup.
QString SheetNotesBody(const CommandSheet& sheet);
// A line's name as its table's heading and its sheet's name (指令 for machines in no site).
QString SheetSectionName(const SheetSection& line);
// The title, 说明, and a table per line, its header row in <thead>: the HTML and the PDF both lay
// out this text.
QString SheetBody(const CommandSheet& sheet);
QByteArray SheetHtml(const CommandSheet& sheet);

// Why the sheet cannot be written to `path` when it is made from the site file `site`: it is
// that file (by any name). Empty when it can.
QString SheetOverwritesSite(const QString& path, const QString& site);

// Why `path` cannot take a sheet (not .xlsx, .csv, .html, .htm or .pdf; a folder that does not
// exist); empty when it can.
QString SheetPathError(const QString& path);
bool IsPdfSheetPath(const QString& path);
// Writes the sheet to `path` by its file type, whole or not at all: an empty text when written,
// else the message. A PDF needs a running QGuiApplication.
QString WriteSheetFile(const QString& path, const CommandSheet& sheet);
// The XLSX alone.
QString WriteSheetXlsx(const QString& path, const CommandSheet& sheet);

}  // namespace cmdlookup
