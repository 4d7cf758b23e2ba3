// The subcommands, by group; cli/command_line.cpp lists them with their options and help.
#pragma once

#include <QCommandLineParser>

namespace cmdlookup::cli {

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

// Giving new machines their addresses (cli/address_commands.cpp).
void AddAddressingOptions(QCommandLineParser& parser);
int RunAddress(const QCommandLineParser& parser);
int RunSite(const QCommandLineParser& parser);

}  // namespace cmdlookup::cli
