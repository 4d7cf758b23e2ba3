#include "site/sheet/command_sheet.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "catalogue/command_types.h"
#include "command/byte_rules.h"
#include "device/composed_frames.h"
#include "device/machine_settings.h"
#include "device/replies.h"
#include "link/serial_settings.h"
#include "link/settings_writer.h"
#include "settings/text_helpers.h"
#include "site/run/output_names.h"
#include "site/run/site_report.h"
#include "site/sheet/sheet_texts.h"

namespace cmdlookup {

namespace {

using namespace sheet_texts;

// What the sheet lists, in order: per output, per machine, per line. Each names its type as the
// catalogue does, and gives the row's id after the line and the machine (%1 the output).
struct SheetFunction {
    std::string_view item;
    std::string_view id;
    bool remark = false;  // the 输出 column says what the type does, as the catalogue does
};
constexpr SheetFunction kOutputFunctions[] = {
    {"开启某一路", "CH%1_ON"},
    {"关闭某一路", "CH%1_OFF"},
};
constexpr SheetFunction kMachineFunctions[] = {
    {"打开8路", "ALL_ON"},
    {"关闭8路", "ALL_OFF"},
    {"顺序开启", "SEQ_ON"},
    {"逆序关闭", "SEQ_OFF"},
    {"锁定", "LOCK"},
    {"非锁定", "UNLOCK"},
    {"级联/非级联开关", "CASCADE_SWITCH", true},
    {"状态查询", "STATUS"},
    {"机器查询", "QUERY"},
};
// A machine's planned settings, as a write sends them.
constexpr SheetFunction kSettingsFunctions[] = {
    {"间隔时间设置", "SET_DELAYS"},
    {"级联保存", "SAVE_CASCADE"},
    {"非级联保存", "SAVE_NO_CASCADE"},
};
constexpr SheetFunction kLineFunctions[] = {
    {"所有机器开启", "ALL_ON"},
    {"所有机器关闭", "ALL_OFF"},
};

// What the catalogue row's query gets back, as the decoder knows the reply: its length, the
// bytes it starts with (in the sheet's form) and what follows (in the form's base).
QString ReplyText(int type, std::uint8_t address, const SheetForm& form) {
    const CommandType& row = kCommandTypes[static_cast<std::size_t>(type)];
    const auto byte = [&form](std::uint8_t b) { return SheetByteText(b, form); };
    switch (row.reply) {
        case Reply::Status: {
            const Bytes start{*row.replyStart, address, kStatusReplyMark};
            return Text(kStatusReply).arg(kStatusReplySize).arg(SheetFrameText(start, form));
        }
        case Reply::Machine: {
            const Bytes start{*row.replyStart, address, kMachineReplyMark};
            return Text(kMachineReply)
                .arg(kMachineReplySize)
                .arg(SheetFrameText(start, form), byte(kCascaded), byte(kNotCascaded),
                     byte(kLocked), byte(kUnlocked));
        }
        case Reply::Address:
        case Reply::None:
            break;
    }
    return {};
}

QString ItemText(int type) {
    const std::string_view item = kCommandTypes[static_cast<std::size_t>(type)].item;
    return QString::fromUtf8(item.data(), static_cast<qsizetype>(item.size()));
}

// The catalogue's remark on a type, without its lead-in.
QString RemarkOf(int type) {
    QString remark =
        QString::fromStdString(RemarkText(kCommandTypes[static_cast<std::size_t>(type)]));
    if (const qsizetype colon = remark.indexOf(u'：'); colon >= 0) {
        remark = remark.mid(colon + 1);
    }
    return remark;
}

// Where a row's id begins: the line's place in the site (none for machines in no site), then
// the machine's address.
QString IdPrefix(int linePlace) {
    return linePlace > 0 ? QStringLiteral("L%1_").arg(linePlace) : QString();
}
QString MachineIdPrefix(int linePlace, std::uint8_t address) {
    return IdPrefix(linePlace) + QStringLiteral("M") + Hex(address) + u'_';
}

// The planned delays as times with their units, for the interval command's row.
QString DelayTimes(const MachineSettings& settings) {
    QStringList on;
    QStringList off;
    for (int i = 0; i < kDelayEntries; ++i) {
        (i < kDelayOutputs ? on : off) << DelayTime(settings.delays[static_cast<std::size_t>(i)]);
    }
    return Text(kPlannedDelays)
        .arg(on.join(Text(kDelaySeparator)), off.join(Text(kDelaySeparator)));
}

// The planned cascade and lock, for the cascade save's row.
QString CascadeAndLock(const MachineSettings& settings) {
    return Text(kPlannedCascade)
        .arg(QString::fromStdString(CascadeText(CascadeByte(settings.cascaded))),
             QString::fromStdString(LockText(LockByte(settings.locked))));
}

struct RowPlace {
    const SheetSection& line;
    int linePlace;  // 1 for the site's first line; 0 for machines in no site
    QString machine;
    std::uint8_t address;
};

SheetRow Row(const RowPlace& place, int type, const QString& id, const QString& output, Bytes bytes,
             const SheetForm& form) {
    SheetRow row;
    row.id = id;
    row.line = place.line.name;
    row.machine = place.machine;
    row.address = Hex(place.address);
    row.function = ItemText(type);
    row.output = output;
    row.frame = SheetFrameText(bytes, form);
    row.reply = ReplyText(type, place.address, form);
    row.type = type;
    row.bytes = std::move(bytes);
    return row;
}

QString IdText(std::string_view id) {
    return QString::fromLatin1(id.data(), static_cast<qsizetype>(id.size()));
}

// The rows of one machine; `settings` its planned settings, when it has any.
void AddMachine(FrameComposer& builder, SheetSection& line, int linePlace, const QString& name,
                std::uint8_t address, const std::optional<OutputNames>& outputs,
                const std::optional<MachineSettings>& settings, const SheetForm& form) {
    const RowPlace place{line, linePlace, name, address};
    const QString prefix = MachineIdPrefix(linePlace, address);
    for (int channel = 1; channel <= kOutputCount; ++channel) {
        for (const SheetFunction& function : kOutputFunctions) {
            const int type = CommandTypeNamed(function.item);
            Bytes bytes = builder.frame(type, address, static_cast<std::uint8_t>(channel));
            if (!bytes.empty()) {
                line.rows.push_back(Row(place, type, prefix + IdText(function.id).arg(channel),
                                        OutputLabel(outputs, channel), std::move(bytes), form));
            }
        }
    }
    for (const SheetFunction& function : kMachineFunctions) {
        const int type = CommandTypeNamed(function.item);
        Bytes bytes = builder.frame(type, address, std::nullopt);
        if (!bytes.empty()) {
            line.rows.push_back(Row(place, type, prefix + IdText(function.id),
                                    function.remark ? RemarkOf(type) : QString(), std::move(bytes),
                                    form));
        }
    }
    if (settings) {
        // The interval command and the cascade save, as a write of the settings sends them; the
        // lock is among the rows above.
        std::vector<Bytes> frames = SettingsFrames(*settings, address);
        for (std::size_t i = 0; i < frames.size() && i < 2; ++i) {
            const std::optional<Decoded> decoded = Decode(frames[i], Sender::Tool);
            if (!decoded) {
                continue;
            }
            const int type = std::holds_alternative<IntervalCommand>(decoded->message)
                                 ? kIntervalType
                                 : std::get<Command>(decoded->message).type;
            const auto function = std::find_if(
                std::begin(kSettingsFunctions), std::end(kSettingsFunctions),
                [type](const SheetFunction& f) { return CommandTypeNamed(f.item) == type; });
            if (function == std::end(kSettingsFunctions)) {
                continue;
            }
            line.rows.push_back(
                Row(place, type, prefix + IdText(function->id),
                    type == kIntervalType ? DelayTimes(*settings) : CascadeAndLock(*settings),
                    std::move(frames[i]), form));
        }
    }
    ++line.machines;
}

void AddLineRows(FrameComposer& builder, SheetSection& line, int linePlace, const SheetForm& form) {
    const RowPlace place{line, linePlace, {}, kBroadcastAddress};
    for (const SheetFunction& function : kLineFunctions) {
        const int type = CommandTypeNamed(function.item);
        Bytes bytes = builder.frame(type, kBroadcastAddress, std::nullopt);
        if (!bytes.empty()) {
            line.rows.push_back(Row(place, type, IdPrefix(linePlace) + IdText(function.id), {},
                                    std::move(bytes), form));
        }
    }
}

QString ParityText(QSerialPort::Parity parity) {
    switch (parity) {
        case QSerialPort::EvenParity:
            return Text(kParityEven);
        case QSerialPort::OddParity:
            return Text(kParityOdd);
        case QSerialPort::SpaceParity:
            return Text(kParitySpace);
        case QSerialPort::MarkParity:
            return Text(kParityMark);
        default:
            return Text(kParityNone);
    }
}

// The line's serial settings, the command line's defaults where the site gives none.
SerialSettings SerialOf(const std::optional<SiteLine>& line) {
    SerialSettings settings;
    if (line) {
        settings.port = line->port;
        settings.baudRate = line->baud.value_or(settings.baudRate);
        if (line->framing) {
            SetFraming(settings, *line->framing);
        }
    }
    return settings;
}

QString FramingMeaning(const SerialSettings& settings) {
    return Text(kFramingMeaning)
        .arg(static_cast<int>(settings.dataBits))
        .arg(ParityText(settings.parity))
        .arg(settings.stopBits == QSerialPort::TwoStop ? 2 : 1);
}

QString Escaped(const QString& text) {
    QString escaped = text.toHtmlEscaped();
    escaped.replace(u'\n', QStringLiteral("<br>"));
    return escaped;
}

// A CSV field, quoted when it holds a comma, a quote or a line break; quotes doubled.
QString CsvField(const QString& field) {
    if (!field.contains(u',') && !field.contains(u'"') && !field.contains(u'\n') &&
        !field.contains(u'\r')) {
        return field;
    }
    QString quoted = field;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return u'"' + quoted + u'"';
}

}  // namespace

std::vector<SheetForm> SheetForms() {
    std::vector<SheetForm> forms;
    for (const TextFormInfo& info : kTextForms) {
        forms.push_back(
            {info.name.data(),
             QString::fromUtf8(info.label.data(), static_cast<qsizetype>(info.label.size())),
             info.form});
    }
    forms.push_back({"decimal", Text(kDecimalLabel), std::nullopt});
    forms.push_back({"python", Text(kPythonLabel), std::nullopt, true});
    return forms;
}

std::optional<SheetForm> SheetFormNamed(const QString& name) {
    for (const SheetForm& form : SheetForms()) {
        if (name == QLatin1String(form.name)) {
            return form;
        }
    }
    return std::nullopt;
}

QString SheetFrameText(std::span<const std::uint8_t> bytes, const SheetForm& form) {
    if (form.text) {
        return QString::fromStdString(WriteFrameText(bytes, *form.text));
    }
    if (form.python) {
        return "b\"" + QString::fromStdString(WriteFrameText(bytes, TextForm::Escaped)) + u'"';
    }
    QStringList numbers;
    for (std::uint8_t byte : bytes) {
        numbers << QString::number(byte);
    }
    return numbers.join(u',');
}

QString SheetByteText(std::uint8_t byte, const SheetForm& form) {
    return form.decimal() ? QString::number(byte) : Hex(byte);
}

CommandSheet SiteSheet(const Site& site, const SheetForm& form,
                       const std::optional<QString>& only) {
    CommandSheet sheet{site.texts, form, {}, 1, std::nullopt};
    FrameComposer builder;
    bool example = false;
    for (std::size_t place = 0; place < site.lines.size(); ++place) {
        const SiteLine& siteLine = site.lines[place];
        if (only && *only != siteLine.name) {
            continue;
        }
        SheetSection line;
        line.name = siteLine.name;
        line.line = siteLine;
        for (const SiteMachine& machine : site.machines) {
            if (machine.line == siteLine.name) {
                const std::optional<MachineSettings> settings = WantedOf(site, machine);
                if (!example) {
                    sheet.exampleAddress = machine.address;
                    sheet.exampleSettings = settings;
                    example = settings.has_value();
                }
                AddMachine(builder, line, static_cast<int>(place) + 1, machine.name,
                           machine.address, machine.outputs, settings, form);
            }
        }
        AddLineRows(builder, line, static_cast<int>(place) + 1, form);
        sheet.lines.push_back(std::move(line));
    }
    return sheet;
}

CommandSheet AddressSheet(const std::vector<std::uint8_t>& addresses, const SheetForm& form) {
    CommandSheet sheet{{}, form, {}, 1, std::nullopt};
    FrameComposer builder;
    SheetSection line;
    for (std::uint8_t address : addresses) {
        AddMachine(builder, line, 0, {}, address, std::nullopt, std::nullopt, form);
    }
    AddLineRows(builder, line, 0, form);
    sheet.lines.push_back(std::move(line));
    if (!addresses.empty()) {
        sheet.exampleAddress = addresses.front();
    }
    return sheet;
}

QStringList SheetColumns() {
    QStringList columns;
    for (const char* column : kColumns) {
        columns << Text(column);
    }
    return columns;
}

QStringList SheetCells(const SheetRow& row) {
    return {row.id,       row.line,   row.machine, row.address,
            row.function, row.output, row.frame,   row.reply};
}

QString SheetTitle(const CommandSheet& sheet) {
    return sheet.texts.name.isEmpty() ? Text(kTitle) : Text(kTitleOf).arg(sheet.texts.name);
}

std::vector<SheetNote> SheetNotes(const CommandSheet& sheet) {
    const SheetForm& form = sheet.form;
    const auto byte = [&form](std::uint8_t b) { return SheetByteText(b, form); };
    std::vector<SheetNote> notes;
    const struct {
        const char* heading;
        const QString& text;
    } texts[] = {{kSiteName, sheet.texts.name},
                 {kProject, sheet.texts.project},
                 {kCustomer, sheet.texts.customer},
                 {kTechnician, sheet.texts.technician},
                 {kNote, sheet.texts.note}};
    for (const auto& text : texts) {
        if (!text.text.isEmpty()) {
            notes.push_back({Text(text.heading), text.text});
        }
    }
    for (const SheetSection& line : sheet.lines) {
        const SerialSettings serial = SerialOf(line.line);
        const int pause =
            line.line && line.line->pauseMs ? *line.line->pauseMs : SettingsWriter::kDefaultPauseMs;
        if (line.line) {
            notes.push_back({Text(kLineHeading).arg(line.name),
                             Text(kLineSerial)
                                 .arg(serial.port)
                                 .arg(serial.baudRate)
                                 .arg(FramingText(serial), FramingMeaning(serial))
                                 .arg(line.machines)
                                 .arg(serial.timeoutMs)
                                 .arg(pause)});
        } else {
            notes.push_back(
                {Text(kDefaultSerial), Text(kDefaultSerialText)
                                           .arg(serial.baudRate)
                                           .arg(FramingText(serial), FramingMeaning(serial))
                                           .arg(serial.timeoutMs)
                                           .arg(pause)});
        }
        if (serial.dataBits != QSerialPort::Data8) {
            const int bits = static_cast<int>(serial.dataBits);
            notes.push_back({Text(kNarrowLineHeading).arg(SheetSectionName(line)),
                             Text(kNarrowLine)
                                 .arg(bits)
                                 .arg(byte(static_cast<std::uint8_t>((1 << bits) - 1)),
                                      byte(kModeSwitchOn), byte(kModeLock))});
        }
    }
    notes.push_back({Text(kIdHeading), Text(kId)});
    FrameComposer builder;
    const Bytes example = builder.frame(CommandTypeNamed(kOutputFunctions[0].item), 0x01, 0x03);
    notes.push_back({Text(kNotationHeading),
                     Text(kNotation).arg(sheet.form.label, SheetFrameText(example, sheet.form))});
    QStringList checked;
    for (std::size_t i = 1; i + 1 < example.size(); ++i) {
        checked << byte(example[i]);
    }
    notes.push_back(
        {Text(kCheckHeading), Text(kCheck).arg(SheetFrameText(example, form),
                                               checked.join(Text(kXor)), byte(example.back()))});

    const Delay halfSeconds{20, false};
    const Delay minutes{2, true};
    const auto delayByte = [](const Delay& delay) {
        MachineSettings::Delays delays{};
        delays[0] = delay;
        return DelayBytesOf(delays)[0];
    };
    const auto replyStart = [](std::string_view query) {
        return *kCommandTypes[static_cast<std::size_t>(CommandTypeNamed(query))].replyStart;
    };
    StatusReply status;
    status.address = sheet.exampleAddress;
    status.d1 = kLcdBit | kRunningBit;
    status.outputs = 0x05;  // CH1 and CH3
    notes.push_back({Text(kStatusLayoutHeading),
                     Text(kStatusLayout)
                         .arg(byte(replyStart("状态查询")), byte(kStatusReplyMark),
                              SheetFrameText(Encode(status), form), Hex(sheet.exampleAddress))});
    const MachineSettings settings = sheet.exampleSettings.value_or(MachineSettings{});
    MachineReply machine;
    machine.address = sheet.exampleAddress;
    machine.delays = DelayBytesOf(settings.delays);
    machine.cascade = CascadeByte(settings.cascaded);
    machine.lock = LockByte(settings.locked);
    notes.push_back(
        {Text(kMachineLayoutHeading),
         Text(kMachineLayout)
             .arg(byte(replyStart("机器查询")), byte(kMachineReplyMark), byte(kCascaded),
                  byte(kNotCascaded), byte(kLocked), byte(kUnlocked), byte(delayByte(halfSeconds)),
                  DelayTime(halfSeconds), byte(delayByte(minutes)))
             .arg(DelayTime(minutes), SheetFrameText(Encode(machine), form),
                  Hex(sheet.exampleAddress))});
    notes.push_back({Text(kOtherRepliesHeading), Text(kOtherReplies).arg(byte(kBroadcastAddress))});
    notes.push_back({Text(kFormsHeading), Text(kForms)});
    const QByteArray utf8 = QString(QChar(kModeSwitchOn)).toUtf8();
    notes.push_back({Text(kBytesHeading),
                     Text(kBytesWarning)
                         .arg(byte(0x7F), byte(kModeSwitchOn), byte(kModeLock), byte(kModeSwitchOn),
                              byte(static_cast<std::uint8_t>(utf8[0])) + u' ' +
                                  byte(static_cast<std::uint8_t>(utf8[1])))});
    notes.push_back({Text(kCsvHeading), Text(kCsv)});
    return notes;
}

QByteArray SheetCsv(const CommandSheet& sheet) {
    QString text;
    const auto addRow = [&text](const QStringList& cells) {
        for (qsizetype i = 0; i < cells.size(); ++i) {
            if (i > 0) {
                text += u',';
            }
            text += CsvField(cells[i]);
        }
        text += QStringLiteral("\r\n");
    };
    addRow(SheetColumns());
    for (const SheetSection& line : sheet.lines) {
        for (const SheetRow& row : line.rows) {
            addRow(SheetCells(row));
        }
    }
    return QByteArray("\xEF\xBB\xBF") + text.toUtf8();
}

QString SheetNotesBody(const CommandSheet& sheet) {
    QString html;
    html += "<h1>" + Escaped(SheetTitle(sheet)) + "</h1>\n";
    html += "<h2>" + Escaped(Text(kNotesSheet)) + "</h2>\n<table class=\"texts\">\n";
    for (const SheetNote& note : SheetNotes(sheet)) {
        html +=
            "<tr><th>" + Escaped(note.heading) + "</th><td>" + Escaped(note.text) + "</td></tr>\n";
    }
    html += "</table>\n";
    return html;
}

QString SheetSectionName(const SheetSection& line) {
    return line.name.isEmpty() ? Text(kAddressesSheet) : line.name;
}

QString SheetBody(const CommandSheet& sheet) {
    QString html = SheetNotesBody(sheet);
    // A table per line, its header row in <thead> (repeated on every printed page), a darker
    // rule above each machine's first row; each cell's class says how it lays out.
    static const char* const kCellClasses[] = {"id",       "line",   "machine", "address",
                                               "function", "output", "frame",   "reply"};
    QString head = "<div class=\"scroll\"><table class=\"sheet\">\n<thead><tr>";
    for (const QString& column : SheetColumns()) {
        head += "<th>" + Escaped(column) + "</th>";
    }
    head += "</tr></thead>\n<tbody>\n";
    for (const SheetSection& line : sheet.lines) {
        html += "<h2>" + Escaped(SheetSectionName(line)) + "</h2>\n" + head;
        const SheetRow* previous = nullptr;
        for (const SheetRow& row : line.rows) {
            const bool first = previous != nullptr && previous->address != row.address;
            html += first ? QStringLiteral("<tr class=\"first\">") : QStringLiteral("<tr>");
            const QStringList cells = SheetCells(row);
            for (qsizetype c = 0; c < cells.size(); ++c) {
                QString classes = QString::fromLatin1(kCellClasses[c]);
                if (c == 6 && row.bytes.size() > kShortFrameSize) {
                    classes += QStringLiteral(" long");
                }
                html += "<td class=\"" + classes + "\">" + Escaped(cells[c]) + "</td>";
            }
            html += "</tr>\n";
            previous = &row;
        }
        html += "</tbody></table></div>\n";
    }
    return html;
}

QByteArray SheetHtml(const CommandSheet& sheet) {
    // The long frames (间隔时间设置's 22 bytes) at the size that puts the widest of them in
    // about 420 pixels, so that a row fits a window 1280 pixels wide; no smaller than 7 points,
    // and where even that is too wide (the C form), they break between bytes (at a space).
    qsizetype widest = 0;
    for (const SheetSection& line : sheet.lines) {
        for (const SheetRow& row : line.rows) {
            if (row.bytes.size() > kShortFrameSize) {
                widest = std::max(widest, row.frame.size());
            }
        }
    }
    // A monospace character is 0.6 of its size wide; 420 pixels are 315 points.
    const double fitting = widest > 0 ? 315.0 / (0.6 * static_cast<double>(widest)) : 10;
    const double points = std::clamp(std::floor(fitting * 2) / 2, 7.0, 10.0);
    const bool breaks = fitting < 7;
    const QString style =
        "body { font-family: sans-serif; font-size: 10pt; }\n"
        "table { border-collapse: collapse; margin-bottom: 1em; }\n"
        "table.sheet { width: 100%; }\n"
        "div.scroll { overflow-x: auto; }\n"
        "th, td { border: 1px solid #666; padding: 2px 4px; text-align: left; vertical-align: top; "
        "}\n"
        "th { background: #eee; white-space: nowrap; }\n"
        "table.texts th { white-space: nowrap; }\n"
        "td.id, td.line, td.address, td.function { white-space: nowrap; }\n"
        "td.frame { font-family: monospace; font-size: 10pt; }\n"
        "td.frame { white-space: nowrap; }\n" +
        QStringLiteral("td.frame.long { font-size: %1pt;%2 }\n")
            .arg(points)
            .arg(breaks ? QStringLiteral(" white-space: normal; min-width: %1ch;")
                              .arg((widest + 1) / 2 + 1)
                        : QString()) +
        "td.machine { min-width: 6em; }\n"
        "td.output, td.reply { min-width: 8em; }\n"
        "tr.first td { border-top: 2px solid #333; }\n"
        "thead { display: table-header-group; }\n"
        "tr { break-inside: avoid; }\n"
        "@media print { div.scroll { overflow: visible; } @page { size: A4 landscape; margin: "
        "10mm; } }\n";
    return ("<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\">\n"
            "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
            Escaped(SheetTitle(sheet)) + "</title>\n<style>\n" + style +
            "</style>\n</head>\n<body>\n" + SheetBody(sheet) + "</body>\n</html>\n")
        .toUtf8();
}

QString SheetOverwritesSite(const QString& path, const QString& site) {
    std::error_code error;
    const bool same =
        std::filesystem::equivalent(QFileInfo(path).filesystemAbsoluteFilePath(),
                                    QFileInfo(site).filesystemAbsoluteFilePath(), error);
    return same && !error ? Text(kSameAsSite).arg(path) : QString();
}

bool IsPdfSheetPath(const QString& path) {
    return path.endsWith(".pdf", Qt::CaseInsensitive);
}

QString SheetPathError(const QString& path) {
    static const char* const kTypes[] = {".xlsx", ".csv", ".html", ".htm", ".pdf"};
    if (std::none_of(std::begin(kTypes), std::end(kTypes), [&path](const char* type) {
            return path.endsWith(QLatin1String(type), Qt::CaseInsensitive);
        })) {
        return Text(kUnknownFileType).arg(path);
    }
    if (!QFileInfo(path).absoluteDir().exists()) {
        return Text(kNoFolder).arg(QFileInfo(path).absolutePath());
    }
    return {};
}

}  // namespace cmdlookup
