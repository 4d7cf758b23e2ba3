// site watch's board on a terminal, as top and htop hold theirs: on the terminal's alternate
// screen, every row cut to the terminal's width and as many rows as it has, redrawn in place at
// least once a second (the times follow the replies) and whenever the terminal is resized. The
// machines that do not fit are paged (PgUp, PgDn) and the other pages summed up in one row. The
// line being typed is shown on the last row; the answer to every action typed stays under the
// board (the latest that fit; all of them are printed when the watch ends, on the terminal's
// own screen, with the last board).
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "site/live/site_monitor.h"

namespace cmdlookup::cli {

// What the board shows besides the monitor's state.
struct BoardMessages {
    QStringList answers;  // the answers to actions typed, oldest first
    QStringList notes;    // the latest events, oldest first
    QString typed;        // the line being typed; shown only when `input` is set
    bool input = false;   // a line can be typed (standard input is the terminal)
    int page = 0;         // the page of machines asked for (PgUp, PgDn), from 0
};

// The board laid out for `columns` × `rows`: one text a row, each at most `columns` wide (a CJK
// character takes two), colours as ANSI sequences; the last row is the line being typed when
// `messages.input`. `page` is set to the page shown (the one asked for, within the pages there
// are).
QStringList BoardRows(const SiteMonitor& monitor, const BoardMessages& messages, int columns,
                      int rows, int* page);
// The whole board, not fitted to a height (what stays on the terminal once the watch ends).
QStringList BoardAll(const SiteMonitor& monitor, const BoardMessages& messages, int columns);

// How wide a text stands on a terminal: a CJK character takes two columns.
int Columns(const QString& text);

// The terminal the board is drawn on: its alternate screen and, when standard input is the
// terminal too, the keys typed (read one by one, shown as they are typed). Restores the terminal
// as it was when it ends, and on SIGTERM and SIGHUP too.
class TerminalBoard {
public:
    // `act` is given each line typed (Enter) and returns nothing: answers come through answer().
    TerminalBoard(const SiteMonitor& monitor, std::function<void(const QString&)> act);
    ~TerminalBoard();
    TerminalBoard(const TerminalBoard&) = delete;
    TerminalBoard& operator=(const TerminalBoard&) = delete;

    // Whether it reads the keys itself (standard input is a terminal); otherwise lines are read
    // as they come by the caller.
    bool readsKeys() const;
    // Something changed: redrawn soon (at most every 100 ms).
    void changed();
    // An event worth a row under the board.
    void note(const QString& text);
    // An answer to an action typed: a new one, or (`id` from an earlier call) the same one said
    // again once its result came.
    int answer(const QString& text, int id = -1);
    // Leaves the alternate screen and prints the last board and every answer.
    void finish();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace cmdlookup::cli
