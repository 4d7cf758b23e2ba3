// The site's texts in the 现场 window, a view of the site document's: its name, project,
// customer, technician and note, as the site file's "site" object has them.
#pragma once

#include <QGroupBox>
#include <array>

class QLineEdit;

namespace cmdlookup {

class SiteDocument;

class SiteTextsPanel final : public QGroupBox {
    Q_OBJECT

public:
    static constexpr int kCount = 5;

    explicit SiteTextsPanel(SiteDocument& document, QWidget* parent = nullptr);

    void setRunning(bool running);

    QLineEdit* edit(int i) const { return edits_[static_cast<std::size_t>(i)]; }

private:
    void showTexts();

    SiteDocument& document_;
    std::array<QLineEdit*, kCount> edits_{};
};

}  // namespace cmdlookup
