// A table of the 现场 window, a view of a part of the site document (site/site_document.h): its
// cells edited by Enter (the table's own), F2, a double click or by typing into them; Delete asks
// for the chosen rows to be removed. While a run is under way nothing is edited
// or removed. Tab goes on to the next control; the arrows move between cells.
#pragma once

#include <QTableWidget>
#include <functional>
#include <vector>

#include "site/live/site_document.h"

namespace cmdlookup {

class SiteTable final : public QTableWidget {
    Q_OBJECT

public:
    explicit SiteTable(const QStringList& headers, QWidget* parent = nullptr);

    // A cell's text; empty where there is no cell.
    QString text(int row, int column) const;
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

    // Keeps these rows those of the document's table `which`, each drawn by `showRow`: all of them
    // when the document is reset, one when it is added or changed (not while `writing` is set:
    // then the change is this table's own), and rows removed with the document's.
    void follow(SiteDocument& document, SiteDocument::Table which, const bool& writing,
                std::function<void(int)> showRow);

signals:
    // Delete pressed on these rows.
    void deleteAsked(const QList<int>& rows);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool running_ = false;
};

}  // namespace cmdlookup
