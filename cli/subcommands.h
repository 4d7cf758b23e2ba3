// The subcommands, by group; cli/command_line.cpp lists them with their options and help.
#pragma once

#include <QCommandLineParser>
#include <span>
#include <vector>

#include "site/live/visit_log.h"

namespace cmdlookup::cli {

// A subcommand: its name, help, positional arguments (for the help text), options and what runs
// it. A group (site) has subcommands of its own instead, each a row of its own table:
// `cmdlookup site apply …` runs the row "apply" of the site's table.
struct Subcommand {
    const char* name;
    const char* description;
    const char* arguments;  // positional, for the help text
    void (*addOptions)(QCommandLineParser&);
    int (*run)(const QCommandLineParser&);
    std::span<const Subcommand> (*children)() = nullptr;
};

// The program's table of subcommands (cli/command_line.cpp), in the order its help lists them.
std::span<const Subcommand> Subcommands();

// What a positional argument is ("现场文件"), by the name the help text gives it ("SITE"); empty
// for a name the table does not have.
QString ArgumentText(const char* argument);

// Makes the parser of a subcommand: its description, --help, options and positional arguments.
void PrepareParser(const Subcommand& subcommand, QCommandLineParser& parser);

// What `cmdlookup NAME --help` prints, NAME being the subcommand's full name ("site check").
QString SubcommandHelp(const QCommandLineParser& parser, const QString& fullName);

// Frames and decoding (cli/frame_commands.cpp): no port.
int RunFrame(const QCommandLineParser& parser);
int RunDecode(const QCommandLineParser& parser);
int RunList();

// The line (cli/line_commands.cpp).
int RunSend(const QCommandLineParser& parser);
int RunScan(const QCommandLineParser& parser);
int RunPorts();
int RunWatch(const QCommandLineParser& parser);

// A machine's settings (cli/settings_commands.cpp).
int RunRead(const QCommandLineParser& parser);
int RunWrite(const QCommandLineParser& parser);

// A whole site (cli/site_commands.cpp): scan, apply, check; a row each in this table.
std::span<const Subcommand> SiteSubcommands();

// The site live (cli/monitor_commands.cpp): site watch, site switch, site log; and the record of
// a run appended to the site's visit log (a message on standard error when it cannot be).
void AddSiteWatchOptions(QCommandLineParser& parser);
void AddSiteSwitchOptions(QCommandLineParser& parser);
void AddSiteLogOptions(QCommandLineParser& parser);
int RunSiteWatch(const QCommandLineParser& parser);
int RunSiteSwitch(const QCommandLineParser& parser);
int RunSiteLog(const QCommandLineParser& parser);
void AppendRunRecord(const QString& sitePath, const VisitRecord& record);

// The command sheet (cli/sheet_commands.cpp).
void AddSheetOptions(QCommandLineParser& parser);
int RunSheet(const QCommandLineParser& parser);

// The site served on the network (cli/serve_command.cpp).
void AddServeOptions(QCommandLineParser& parser);
int RunServe(const QCommandLineParser& parser);

// A served site's next runs (cli/schedule_commands.cpp): site schedule.
void AddSiteScheduleOptions(QCommandLineParser& parser);
int RunSiteSchedule(const QCommandLineParser& parser);

// The people of a served site's token file (cli/token_commands.cpp): token add, token remove.
std::span<const Subcommand> TokenSubcommands();

// Giving new machines their addresses (cli/address_commands.cpp): `address`, and `site address`.
void AddAddressingOptions(QCommandLineParser& parser);
int RunAddress(const QCommandLineParser& parser);
int RunSiteAddress(const QCommandLineParser& parser);

}  // namespace cmdlookup::cli
