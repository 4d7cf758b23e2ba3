#include "cli/manual_page.h"

#include <QCommandLineParser>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <utility>

#include "cli/cli_texts.h"
#include "cli/manual_texts.h"
#include "cli/options.h"
#include "cli/subcommands.h"
#include "device/frame_text.h"
#include "serve/access.h"
#include "serve/site_api.h"
#include "site/sheet/command_sheet.h"

namespace cmdlookup::cli {

namespace {

// An option or a positional argument as a help text lists it.
struct HelpEntry {
    QStringList names;  // "-h", "--help"; or the argument's name
    QString valueName;  // "P" of "--port <P>"; empty when the option takes no value
    QString text;
};

// A help text taken apart, without its usage line. Entries keep the order of the help, and either
// list may be empty.
struct Help {
    QString description;
    QList<HelpEntry> options;
    QList<HelpEntry> arguments;
};

// QCommandLineParser's lines are at most this wide: an entry's text fills what its column leaves.
constexpr int kHelpWidth = 79;

// Reads a help text as QCommandLineParser writes it: a usage line, the description, then a header
// line for options and one for arguments, each followed by its entries. An entry starts two
// columns in; its text follows after two spaces or more, and goes on in lines indented further.
// The parser wraps a text at its last space (which it drops), or, in a line that has none (Chinese
// has no spaces), where the line is full, inside a word if need be: such a line is joined to the
// next without a space, so that no word is cut ("unl ock").
Help ReadHelp(const QString& text) {
    Help help;
    const QStringList lines = text.split('\n');
    int i = 1;
    QStringList description;
    for (; i < lines.size() && !lines[i].isEmpty(); ++i) {
        description << lines[i];
    }
    help.description = description.join('\n');
    QList<HelpEntry>* list = nullptr;
    int column = 0;     // where the current entry's text stands
    bool full = false;  // its last line was cut where it was full, not at a space
    static const QRegularExpression entryStart(QStringLiteral("^  (\\S.*?)(?:\\s{2,}(.*))?$"));
    for (; i < lines.size(); ++i) {
        const QString& line = lines[i];
        if (line.isEmpty()) {
            continue;
        }
        if (!line.startsWith(' ')) {
            // A section's header; the options come first.
            list = list == nullptr ? &help.options : &help.arguments;
            continue;
        }
        if (list == nullptr) {
            continue;
        }
        if (!line.startsWith(QStringLiteral("   "))) {
            const QRegularExpressionMatch match = entryStart.match(line);
            column = match.capturedStart(2);
            full = column > 0 && !match.captured(2).contains(u' ') &&
                   match.capturedLength(2) >= kHelpWidth - column;
            HelpEntry entry;
            QString names = match.captured(1);
            static const QRegularExpression value(QStringLiteral(" <([^>]+)>$"));
            const QRegularExpressionMatch valueMatch = value.match(names);
            if (valueMatch.hasMatch()) {
                entry.valueName = valueMatch.captured(1);
                names.chop(valueMatch.capturedLength());
            }
            entry.names = names.split(QStringLiteral(", "));
            entry.text = match.captured(2);
            list->append(entry);
        } else if (!list->isEmpty()) {
            QString& text = list->last().text;
            const QString rest = line.trimmed();
            text += (text.isEmpty() || full ? "" : " ") + rest;
            // A line after the first holds one character more (the parser's count starts after
            // its first).
            column = static_cast<int>(line.size() - rest.size());
            full = !rest.contains(u' ') && rest.size() >= kHelpWidth - column + 1;
        }
    }
    return help;
}

// A text made safe for roff: backslashes, minus signs, and a control character at a line's start.
QString Roff(const QString& text) {
    QString out = text;
    // Backslashes go first: done after the minus signs, this would also escape the backslashes
    // just added. "a-b\c" becomes "a\-b\ec".
    out.replace('\\', QStringLiteral("\\e"));
    out.replace('-', QStringLiteral("\\-"));
    // Chinese has no spaces between words: troff may break a line after any of its characters.
    QString broken;
    for (const QChar c : std::as_const(out)) {
        broken += c;
        // Skipping high surrogates keeps the break out of the middle of a surrogate pair; it
        // follows the low half instead.
        if (c.unicode() >= 0x2E80 && !c.isHighSurrogate()) {
            broken += QStringLiteral("\\:");
        }
    }
    QStringList lines = broken.split('\n');
    for (QString& line : lines) {
        // roff takes a dot or an apostrophe at the start of a line for a request. The zero-width
        // \& in front makes it plain text. It is added after the escaping, so its own backslash
        // stays single.
        if (line.startsWith('.') || line.startsWith('\'')) {
            line.prepend(QStringLiteral("\\&"));
        }
    }
    return lines.join('\n');
}

// A subcommand of the program, by its full name ("site check"), with its help text.
struct Listed {
    QString fullName;
    // Points into the table that Subcommands() or children() gives, which must outlive the list.
    const Subcommand* subcommand;
    // Empty for a group, and the callers tell a group from a subcommand by that.
    QString help;
};

// A group is listed first, without help, and its children follow under the joined name: "site",
// then "site check".
QList<Listed> ListSubcommands() {
    QList<Listed> listed;
    const auto add = [&](const Subcommand& subcommand, const QString& fullName) {
        // A new parser each time, so that one subcommand's options do not add up with the next
        // one's.
        QCommandLineParser parser;
        PrepareParser(subcommand, parser);
        listed.append({fullName, &subcommand, SubcommandHelp(parser, fullName)});
    };
    for (const Subcommand& subcommand : Subcommands()) {
        if (subcommand.children != nullptr) {
            listed.append({QString::fromUtf8(subcommand.name), &subcommand, QString()});
            for (const Subcommand& child : subcommand.children()) {
                add(child, QStringLiteral("%1 %2").arg(subcommand.name, child.name));
            }
        } else {
            add(subcommand, QString::fromUtf8(subcommand.name));
        }
    }
    return listed;
}

// Names in bold, the value in italics: "-p", "--port" with "P" gives "\fB\-p\fR, \fB\-\-port\fR
// \fIP\fR". Each part is escaped before the markup goes round it, since escaping the finished tag
// would break the font changes.
QString OptionTag(const HelpEntry& entry) {
    QStringList names;
    for (const QString& name : entry.names) {
        names << QStringLiteral("\\fB%1\\fR").arg(Roff(name));
    }
    QString tag = names.join(QStringLiteral(", "));
    if (!entry.valueName.isEmpty()) {
        tag += QStringLiteral(" \\fI%1\\fR").arg(Roff(entry.valueName));
    }
    return tag;
}

// After .TP, roff takes the next line as the tag and what follows as the indented text, so a tag
// must stay on one line. The arg call with two strings fills both places in one pass, so a "%1"
// inside a help text is not replaced.
void Entries(QString& page, const QList<HelpEntry>& entries, bool options) {
    for (const HelpEntry& entry : entries) {
        page += QStringLiteral(".TP\n%1\n%2\n")
                    .arg(options ? OptionTag(entry)
                                 : QStringLiteral("\\fI%1\\fR").arg(Roff(entry.names.join(' '))),
                         Roff(entry.text));
    }
}

// The .ad and .nh requests come before the first section, so they hold for the whole page. The
// name is passed unescaped: it is upper-cased for the title line and goes through Roff for the
// NAME line.
QString Header(const QString& name, const QString& title, const QString& section) {
    // Left-adjusted and unhyphenated: lines of Chinese, broken between any two characters, are
    // not justified, and names and options stay whole.
    return QStringLiteral(
               ".TH %1 1 \"\" \"cmdlookup %2\" \"%3\"\n.ad l\n.nh\n.SH NAME\n%4 \\- %5\n")
        .arg(name.toUpper(), QStringLiteral(CMDLOOKUP_VERSION), section, Roff(name), title);
}

// The overview's exit codes: "退出码：0 成功，1 串口错误，…。", each code with its meaning.
QList<std::pair<QString, QString>> ExitCodes() {
    const QString overview = Text(kOverview);
    // Relies on the wording of the overview: it must contain this label, with the items separated
    // by "，" and closed by "。". A "，" within a meaning would split that item in two.
    const QString label = Text(kManualExitCodes) + QStringLiteral("：");
    const int from = overview.indexOf(label) + label.size();
    // Searching from the end of the label passes over any full stop earlier in the overview.
    const int to = overview.indexOf(QStringLiteral("。"), from);
    QList<std::pair<QString, QString>> codes;
    for (const QString& part : overview.mid(from, to - from).split(QStringLiteral("，"))) {
        const QString trimmed = part.trimmed();
        // Only the first space separates, so a meaning may contain spaces: "1 串口错误" gives "1" and
        // "串口错误".
        const int space = trimmed.indexOf(' ');
        codes.append({trimmed.left(space), trimmed.mid(space + 1)});
    }
    return codes;
}

// serve's API: each route of the service's own table with what it does and the right it needs,
// the status codes, and the files of the service.
QString ServeSections() {
    QString page =
        QStringLiteral(".SH %1\n%2\n").arg(Text(kManualServe), Roff(Text(kManualServeIntro)));
    for (const Route& route : Routes()) {
        const QString name = QStringLiteral("%1 %2").arg(route.method, route.pattern);
        QString what;
        for (const auto& [described, text] : kManualRoutes) {
            if (name == QLatin1String(described)) {
                what = Text(text);
            }
        }
        what += route.open ? Text(kManualRouteOpen)
                           : Text(kManualRouteRight).arg(RightName(route.right));
        // A long path may be broken after any of its slashes on a narrow terminal.
        page += QStringLiteral(".TP\n.B %1\n%2\n")
                    .arg(Roff(name).replace(u'/', QStringLiteral("/\\:")), Roff(what));
    }
    page += QStringLiteral(".PP\n%1\n").arg(Text(kManualStatusIntro));
    for (const auto& [code, meaning] : kManualStatusCodes) {
        page += QStringLiteral(".TP\n.B %1\n%2\n").arg(code, Roff(Text(meaning)));
    }
    page += QStringLiteral(".SH %1\n").arg(Text(kManualFiles));
    for (const auto& [file, meaning] : kManualFileList) {
        page += QStringLiteral(".TP\n.I %1\n%2\n").arg(Roff(Text(file)), Roff(Text(meaning)));
    }
    return page;
}

}  // namespace

QStringList HelpEntryTexts(const QString& help) {
    const Help read = ReadHelp(help);
    QStringList texts;
    for (const QList<HelpEntry>* list : {&read.options, &read.arguments}) {
        for (const HelpEntry& entry : *list) {
            texts << entry.text;
        }
    }
    return texts;
}

QString ManualPage() {
    QString page =
        Header(QStringLiteral("cmdlookup"), QString::fromUtf8(kManualName), Text(kManualSection));
    page += QStringLiteral(".SH %1\n").arg(Text(kManualSynopsis));
    for (const char* form : kManualForms) {
        const QString rest = Roff(Text(form));
        page += QStringLiteral(".B cmdlookup\n%1.br\n").arg(rest.isEmpty() ? rest : rest + '\n');
    }
    page += QStringLiteral(".SH %1\n%2\n")
                .arg(Text(kManualDescription), Roff(Text(kOverview).section('\n', 0, 0)));
    for (const char* paragraph : kManualAbout) {
        page += QStringLiteral(".PP\n%1\n").arg(Roff(Text(paragraph)));
    }
    page += QStringLiteral(".SH %1\n").arg(Text(kManualSubcommands));
    for (const Listed& listed : ListSubcommands()) {
        const Subcommand& subcommand = *listed.subcommand;
        page += QStringLiteral(".SS \"cmdlookup %1%2\"\n")
                    .arg(listed.fullName, subcommand.arguments != nullptr
                                              ? QStringLiteral(" %1").arg(subcommand.arguments)
                                              : QString());
        page += Roff(Text(subcommand.description)) + '\n';
        if (listed.help.isEmpty()) {
            continue;  // a group: its subcommands follow
        }
        const Help help = ReadHelp(listed.help);
        Entries(page, help.options, true);
        Entries(page, help.arguments, false);
    }
    page += QStringLiteral(".SH %1\n").arg(Text(kManualExitCodes));
    for (const auto& [code, meaning] : ExitCodes()) {
        page += QStringLiteral(".TP\n.B %1\n%2\n").arg(code, Roff(meaning));
    }
    page += ServeSections();
    page +=
        QStringLiteral(".SH %1\n%2\n").arg(Text(kManualSiteFile), Roff(Text(kManualSiteFileIntro)));
    for (const auto& field : kManualSiteFields) {
        page += QStringLiteral(".TP\n.B %1\n%2\n").arg(Roff(Text(field[0])), Roff(Text(field[1])));
    }
    page += QStringLiteral(".PP\n%1\n").arg(Roff(Text(kManualSettingsFile)));
    page += QStringLiteral(".SH %1\n").arg(Text(kManualExamples));
    for (const auto& example : kManualExampleList) {
        page += QStringLiteral(".PP\n%1\n.RS\n.nf\n%2\n.fi\n.RE\n")
                    .arg(Roff(Text(example[0])), Roff(Text(example[1])));
    }
    page +=
        QStringLiteral(".SH %1\n%2\n").arg(Text(kManualSeeAlso), Roff(Text(kManualSeeAlsoText)));
    return page;
}

QString SimManualPage(const QString& simHelp) {
    // "usage: cmdlookup-sim [options]", a line on what it does, then the options, as --help has
    // them: "  --name ARG   text", the text going on in lines indented further.
    const QStringList lines = simHelp.split('\n');
    QString page = Header(QStringLiteral("cmdlookup-sim"), QString::fromUtf8(kSimManualName),
                          QStringLiteral("User Commands"));
    page += QStringLiteral(".SH SYNOPSIS\n.B cmdlookup\\-sim\n[\\fIoptions\\fR]\n");
    // value(1) gives an empty string when the input has fewer than two lines, where indexing would
    // be out of range.
    page += QStringLiteral(".SH DESCRIPTION\n%1\n.SH OPTIONS\n").arg(Roff(lines.value(1)));
    // The gaps tell the parts apart: one space before the value, two or more before the text. "
    // --name ARG   text" gives "--name", "ARG" and "text"; the second group is empty for an option
    // without a value.
    static const QRegularExpression entry(
        QStringLiteral("^  (-\\S*(?:, -\\S*)?)(?: (\\S+))?\\s{2,}(.*)$"));
    // Starts after the usage line, the description and the line that follows them.
    for (int i = 3; i < lines.size(); ++i) {
        const QString& line = lines[i];
        const QRegularExpressionMatch match = entry.match(line);
        if (match.hasMatch()) {
            QStringList names;
            for (const QString& name : match.captured(1).split(QStringLiteral(", "))) {
                names << QStringLiteral("\\fB%1\\fR").arg(Roff(name));
            }
            page += QStringLiteral(".TP\n%1%2\n%3")
                        .arg(names.join(QStringLiteral(", ")),
                             match.captured(2).isEmpty()
                                 ? QString()
                                 : QStringLiteral(" \\fI%1\\fR").arg(Roff(match.captured(2))),
                             Roff(match.captured(3)));
        } else if (!line.trimmed().isEmpty()) {
            // A continuation is added to the same output line as its entry, with one space
            // between.
            page += ' ' + Roff(line.trimmed());
        }
        // An entry is added without a final newline so that continuations can still join it. The
        // newline comes only when the next line starts an entry; the last entry gets its own from
        // the SEE ALSO heading.
        page += i + 1 < lines.size() && entry.match(lines[i + 1]).hasMatch() ? "\n" : "";
    }
    page += QStringLiteral("\n.SH SEE ALSO\ncmdlookup(1)\n");
    return page;
}

namespace {

// The values an option takes from a list of the program's own: frame's text forms, the sheet's
// forms.
QStringList Choices(const QString& option) {
    QStringList choices;
    if (option == "--format") {
        for (const TextFormInfo& info : kTextForms) {
            choices << QString::fromUtf8(info.name.data(),
                                         static_cast<qsizetype>(info.name.size()));
        }
    } else if (option == "--form") {
        for (const SheetForm& form : SheetForms()) {
            choices << QString::fromUtf8(form.name);
        }
    }
    return choices;
}

}  // namespace

QString BashCompletion() {
    // Per subcommand: its options, those of them that take a file or a port, and whether its
    // positional argument is a file.
    QString cases;
    QStringList top;
    QStringList groups;
    QString groupCases;
    for (const Subcommand& subcommand : Subcommands()) {
        top << QString::fromUtf8(subcommand.name);
        if (subcommand.children != nullptr) {
            QStringList children;
            for (const Subcommand& child : subcommand.children()) {
                children << QString::fromUtf8(child.name);
            }
            groups << QString::fromUtf8(subcommand.name);
            groupCases += QStringLiteral("        %1) words=\"%2 --help\" ;;\n")
                              .arg(subcommand.name, children.join(' '));
        }
    }
    for (const Listed& listed : ListSubcommands()) {
        if (listed.help.isEmpty()) {
            continue;
        }
        const Help help = ReadHelp(listed.help);
        QStringList options;
        QStringList files;
        QStringList ports;
        QStringList lines;
        QStringList values;
        QString choice;
        QStringList choices;
        for (const HelpEntry& entry : help.options) {
            options << entry.names;
            const QString valueName = entry.valueName;
            const QStringList listed = Choices(entry.names.value(0));
            if (!listed.isEmpty()) {
                choice = entry.names.value(0);
                choices = listed;
                continue;
            }
            QStringList& kind = valueName == "P"                             ? ports
                                : valueName == "FILE" || valueName == "SITE" ? files
                                : entry.names.value(0) == "--line"           ? lines
                                : !valueName.isEmpty()                       ? values
                                                                             : options;
            if (&kind != &options) {
                kind << entry.names;
            }
        }
        const bool fileArgument =
            std::any_of(help.arguments.begin(), help.arguments.end(), [](const HelpEntry& a) {
                return a.names.value(0) == "FILE" || a.names.value(0).contains("SITE");
            });
        cases += QStringLiteral(
                     "        \"%1\") options=\"%2\" files=\"%3\" ports=\"%4\" lines=\"%5\" "
                     "values=\"%6\" choice=\"%7\" choices=\"%8\" argument=%9 ;;\n")
                     .arg(listed.fullName, options.join(' '), files.join(' '), ports.join(' '),
                          lines.join(' '), values.join(' '), choice, choices.join(' '),
                          fileArgument ? "file" : "none");
    }
    QString script = QStringLiteral(
        R"script(# bash completion for cmdlookup(1), made from its own tables when it was built.
# Subcommands, site's subcommands, each one's options; after --port the ports that
# `cmdlookup ports` lists, the two network forms and paths (a link made for an adapter,
# /dev/serial/by-id/…); after --line the lines of the site file given (`cmdlookup site lines`);
# after --format and --form the forms; file names where a file is taken.

_cmdlookup_in() {  # whether $1 is one of the rest
    local word=$1
    shift
    local w
    for w in "$@"; do
        [[ $w == "$word" ]] && return 0
    done
    return 1
}

_cmdlookup() {
    local cur=${COMP_WORDS[COMP_CWORD]}
    local prev=
    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}
    local program=${COMP_WORDS[0]}
    COMPREPLY=()
    if ((COMP_CWORD == 1)); then
        COMPREPLY=($(compgen -W "%1 --help --version" -- "$cur"))
        return
    fi
    local name=${COMP_WORDS[1]} first=2
    if _cmdlookup_in "$name" %2; then
        if ((COMP_CWORD == 2)); then
            local words=
            case $name in
%3            esac
            COMPREPLY=($(compgen -W "$words" -- "$cur"))
            return
        fi
        name="$name ${COMP_WORDS[2]}"
        first=3
    fi
    local options= files= ports= lines= values= choice= choices= argument=none
    case $name in
%4        *) return ;;
    esac
    if ((COMP_CWORD > first)) && _cmdlookup_in "$prev" $ports; then
        if [[ $cur == */* && $cur != *://* ]]; then
            # A path: a port's device, or a link to one.
            compopt -o filenames 2>/dev/null
            mapfile -t COMPREPLY < <(compgen -f -- "$cur")
            return
        fi
        local port list=()
        while read -r port _; do
            [[ -n $port ]] && list+=("$port")
        done < <("$program" ports 2>/dev/null)
        COMPREPLY=($(compgen -W "${list[*]} socket:// rfc2217://" -- "$cur"))
        # A network form goes on with its host: no space after it.
        [[ ${#COMPREPLY[@]} -eq 1 && ${COMPREPLY[0]} == *// ]] && compopt -o nospace 2>/dev/null
        return
    fi
    if ((COMP_CWORD > first)) && _cmdlookup_in "$prev" $files; then
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
        return
    fi
    if ((COMP_CWORD > first)) && [[ -n $choice && $prev == "$choice" ]]; then
        COMPREPLY=($(compgen -W "$choices" -- "$cur"))
        return
    fi
    if ((COMP_CWORD > first)) && _cmdlookup_in "$prev" $lines; then
        # The site file: the first word that is neither an option nor an option's value.
        local i word site= skip=0
        for ((i = first; i < COMP_CWORD - 1; i++)); do
            word=${COMP_WORDS[i]}
            if ((skip)); then
                skip=0
            elif [[ $word == -* ]]; then
                [[ $word != *=* ]] && _cmdlookup_in "$word" $files $ports $lines $values $choice &&
                    skip=1
            else
                site=$word
                break
            fi
        done
        [[ -z $site ]] && return
        site=${site//\\ / }
        [[ $site == \~/* ]] && site=$HOME/${site#\~/}
        local line
        while IFS= read -r line; do
            [[ -n $line && $line == "$cur"* ]] && COMPREPLY+=("$(printf '%q' "$line")")
        done < <("$program" site lines "$site" 2>/dev/null)
        return
    fi
    if ((COMP_CWORD > first)) && _cmdlookup_in "$prev" $values; then
        return  # a number or a name: nothing to offer
    fi
    if [[ $cur == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$cur"))
        return
    fi
    if [[ $argument == file ]]; then
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
    fi
}
complete -F _cmdlookup cmdlookup
)script");
    return script.arg(top.join(' '), groups.join(' '), groupCases, cases);
}

}  // namespace cmdlookup::cli
