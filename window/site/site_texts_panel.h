// The site's texts in the 现场 window: its name, project, customer, technician and note, as the
// site file's "site" object has them.
#pragma once

#include <QGroupBox>
#include <QJsonObject>
#include <array>

class QLineEdit;

namespace cmdlookup {

class SiteTextsPanel final : public QGroupBox {
    Q_OBJECT

public:
    static constexpr int kCount = 5;

    explicit SiteTextsPanel(QWidget* parent = nullptr);

    void showTexts(const QJsonObject& texts);
    // The texts under the site file's keys.
    QJsonObject json() const;
    void setRunning(bool running);

    QLineEdit* edit(int i) const { return edits_[static_cast<std::size_t>(i)]; }

signals:
    void edited();

private:
    std::array<QLineEdit*, kCount> edits_{};
};

}  // namespace cmdlookup
