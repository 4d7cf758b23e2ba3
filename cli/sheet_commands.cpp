// The command sheet: every frame of a site's machines (or of machines by address) as a file the
// integrator opens, in the notation the control system takes.
#include <QFileInfo>

#include "cli/cli_texts.h"
#include "cli/options.h"
#include "cli/subcommands.h"
#include "site/sheet/command_sheet.h"

namespace cmdlookup::cli {

void AddSheetOptions(QCommandLineParser& parser) {
    parser.addOptions({
        {"output", "指令表的路径：.xlsx、.csv、.html 或 .pdf", "FILE"},
        {"line", "只要现场的这一条线路", "NAME"},
        {"form",
         "指令的写法：spaced（默认，55 01 A0）、compact（5501A0）、c（0x55, 0x01）、"
         "escaped（\\x55\\x01）、dollar（$55,$01）、decimal（85,1,160）、"
         "python（b\"\\x55\\x01\"）",
         "FORM"},
        {"address", "不用现场文件：这些地址的机器，多个以逗号分开（例如 03,11,C8）", "A"},
        {"decimal", "以十进制输入 --address 的地址（默认十六进制）"},
        {"force", "替换已有的文件（现场文件本身不会被替换）"},
    });
}

// Every refusal comes before the sheet is written, which is the last step that can fail. The
// output path is judged first, then the source of the machines: addresses or a site file, never
// both.
int RunSheet(const QCommandLineParser& parser) {
    const QStringList files = parser.positionalArguments();
    if (files.size() > 1) {
        return Fail({Text(kExtraArguments).arg(files.mid(1).join(' '))});
    }
    if (!parser.isSet("output")) {
        return Fail({Text(kOutputNeeded)});
    }
    const QString output = parser.value("output");
    if (const QString error = SheetPathError(output); !error.isEmpty()) {
        return Fail({error});
    }
    // Tested before the check for an existing file, so a folder gets its own message and `--force`
    // has no say in it.
    if (QFileInfo(output).isDir()) {
        return Fail({Text(kSheetIsFolder).arg(output)});
    }
    if (!files.isEmpty()) {
        // Also ahead of `--force`, which therefore cannot be used to replace the site file the
        // sheet is made from.
        if (const QString error = SheetOverwritesSite(output, files.front()); !error.isEmpty()) {
            return Fail({error});
        }
    }
    if (QFileInfo::exists(output) && !parser.isSet("force")) {
        return Fail({Text(kSheetExists).arg(output)});
    }
    // The first form of the list is the default. The condition below assigns as it tests: an
    // unknown name leaves `form` empty and returns, so `*form` holds a value from there on.
    std::optional<SheetForm> form = SheetForms().front();
    if (parser.isSet("form") && !(form = SheetFormNamed(parser.value("form")))) {
        return Fail({Text(kUnknownSheetForm).arg(parser.value("form"))});
    }
    CommandSheet sheet;
    if (parser.isSet("address")) {
        if (!files.isEmpty()) {
            return Fail({Text(kSheetOneSource)});
        }
        // `--line` picks from a site's lines and bare addresses have none; it is refused rather
        // than ignored.
        if (parser.isSet("line")) {
            return Fail({Text(kSheetLineWithAddress)});
        }
        const auto addresses = ReadAddresses(parser, true);
        if (const auto* failure = std::get_if<Failure>(&addresses)) {
            return Fail(*failure);
        }
        sheet = AddressSheet(std::get<std::vector<std::uint8_t>>(addresses), *form);
    } else {
        if (files.isEmpty()) {
            return Fail({Text(kSheetNeedsSource)});
        }
        // The mirror case: `--decimal` only changes how `--address` is read, so with a site file
        // it would do nothing.
        if (parser.isSet("decimal")) {
            return Fail({Text(kSheetDecimalWithSite)});
        }
        const SiteRead read = ReadSiteFile(files.front());
        if (!read.site) {
            return Fail({read.error});
        }
        // Left empty, it means all the lines of the site.
        std::optional<QString> line;
        if (parser.isSet("line")) {
            // The name must match exactly. An unknown one is an error here, so that a typing
            // mistake does not end in a sheet without machines.
            line = parser.value("line");
            if (std::none_of(read.site->lines.begin(), read.site->lines.end(),
                             [&](const SiteLine& l) { return l.name == *line; })) {
                return Fail({Text(kUnknownLine).arg(*line)});
            }
        }
        sheet = SiteSheet(*read.site, *form, line);
    }
    if (const QString error = WriteSheetFile(output, sheet); !error.isEmpty()) {
        return Fail({error});
    }
    // Totals over the sections, for the closing message: sections of 3 and 5 machines are reported
    // as 2 lines and 8 machines.
    int machines = 0;
    qsizetype rows = 0;
    for (const SheetSection& line : sheet.lines) {
        machines += line.machines;
        rows += static_cast<qsizetype>(line.rows.size());
    }
    Out(Text(kSheetWritten)
            .arg(QFileInfo(output).fileName())
            .arg(sheet.lines.size())
            .arg(machines)
            .arg(rows));
    return kExitOk;
}

}  // namespace cmdlookup::cli
