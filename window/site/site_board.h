// The board of the 现场 window (监视): every machine of the site watched at once, a tile a machine
// grouped by line, a view of the site document's live state (the site monitor it holds).
//
// A tile shows the machine's name and address, its eight outputs as lamps carrying the output
// names (as the device window's state picture does; the whole name in the lamp's tooltip), its
// lock, when it last answered (redrawn every second, so that the time follows the replies) and how
// many of its replies were damaged; a machine that does not answer is greyed, "没有回复（14:03
// 起）", and so is one whose line's port is gone, its state unknown; one whose last reply was
// damaged says so. A click on a lamp switches that output; the tile's menu (a right click, Enter
// or the menu key) names each output whole with its state (a click switches it) and gives the
// machine's other actions, and each line's header button the line's. Whatever switches a whole
// machine or line, on or off, is asked about first.
// By keys: the arrows move between tiles, 1 to 8 switch an output. Switching goes through the
// monitor, between two of its queries; each result is told by acted().
#pragma once

#include <QScrollArea>
#include <QTimer>
#include <QWidget>
#include <optional>
#include <vector>

#include "site/live/site_monitor.h"

class QMenu;
class QToolButton;
class QVBoxLayout;

namespace cmdlookup {

class SiteDocument;
class SiteBoard;

class BoardTile final : public QWidget {
    Q_OBJECT

public:
    BoardTile(SiteBoard& board, int row, QWidget* parent = nullptr);

    int row() const { return row_; }
    // Where the lamp of output `channel` (1..8) is drawn, for tests that click it.
    QRect lampRect(int channel) const;
    // The menu of the machine's actions, as it would open now.
    QMenu* menu();
    QSize sizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    QRect captionRect(int channel) const;
    void toggle(int channel);
    void nameOutputs();
    void openMenu(QPoint at);

    SiteBoard& board_;
    int row_;
    bool named_ = false;  // some of its outputs have names: they take two rows
    QMenu* menu_ = nullptr;
};

class SiteBoard final : public QScrollArea {
    Q_OBJECT

public:
    explicit SiteBoard(SiteDocument& document, QWidget* parent = nullptr);

    SiteDocument& document() const { return document_; }
    // The tiles, in the site's order, and each watched line's header button.
    const std::vector<BoardTile*>& tiles() const { return tiles_; }
    BoardTile* tile(int row) const;
    QToolButton* lineButton(const QString& line) const;

    // Does `action` to the machine of `row` (OutputOn/OutputOff with `channel`), asking first
    // when it switches the whole machine (or its lock).
    void act(int row, MonitorAction action, int channel = 0);
    // A line's action, asked about first.
    void actOnLine(const QString& line, MonitorAction action);
    // The tile beside `from` in the direction of `key` (an arrow), for the keys.
    BoardTile* neighbour(const BoardTile* from, int key) const;

signals:
    void acted(const cmdlookup::ActionResult& result);

private:
    void rebuild();
    void updateLine(const QString& line);
    bool askSwitch(MonitorAction action, const QString& question);

    SiteDocument& document_;
    QWidget* inner_ = nullptr;
    QVBoxLayout* layout_ = nullptr;
    std::vector<BoardTile*> tiles_;  // in the site's order; a row not watched has none
    struct LineHeader {
        QString name;
        QToolButton* button = nullptr;
    };
    std::vector<LineHeader> headers_;
    QTimer tick_;  // the tiles redrawn every second while watching
};

}  // namespace cmdlookup
