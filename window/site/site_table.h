// A table of the 现场 window: its cells edited by Enter (the table's own), F2, a double click or
// by typing into them; Delete removes the chosen rows. While a run is under way nothing is edited
// or removed. Tab goes on to the next control; the arrows move between cells.
#pragma once

#include <QTableWidget>
#include <vector>

namespace cmdlookup {

// A row's JSON as the file had it (its keys the table does not show kept), the name it had when
// last seen (to follow a rename into the rows that use it), and a machine's settings of its own.
inline constexpr int kRowJson = ::Qt::UserRole;
inline constexpr int kOldName = ::Qt::UserRole + 1;
inline constexpr int kOwnSettingsJson = ::Qt::UserRole + 2;

class SiteTable final : public QTableWidget {
    Q_OBJECT

public:
    explicit SiteTable(const QStringList& headers, QWidget* parent = nullptr);

    // A cell's text; empty where there is no cell.
    QString text(int row, int column) const;
    // A name of `pattern` (%1 a number) that no row has in `column`.
    QString unusedName(int column, const char* pattern) const;
    // Whether another row than `row` has `text` in `column`.
    bool othersHave(int row, int column, const QString& text) const;
    void setRunning(bool running);

    // A cell that cannot be read as typed, and why.
    struct Fault {
        int row = 0;
        int column = 0;
        QString reason;
    };
    // Marks these cells (the fault colour, the message as the tooltip) and clears the marks of
    // every other editable cell; returns the messages row by row, each naming `table`, the row
    // (counted from 1) and the column by its header. The first fault of a cell is its message.
    QStringList markFaults(const QString& table, std::vector<Fault> faults);
    static QColor faultColour();

    static QTableWidgetItem* cell(const QString& text, bool editable = true);

signals:
    // Rows removed by Delete.
    void rowsRemoved();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool running_ = false;
};

}  // namespace cmdlookup
