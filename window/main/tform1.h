// The main window, "指令查询": the window fields as real widgets.
//
// TForm1 builds the controls at their designed places, gives them to the command logic through
// the WindowFields interface and relays every widget notification to the handler the logic has
// attached to that field, synchronously. It computes nothing itself: type selection, the radix
// switch and the command frame all live in CommandLogic, which runs the same on plain records.
#pragma once

#include <QMainWindow>
#include <array>
#include <memory>

#include "catalogue/command_logic.h"
#include "command/window_fields.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStatusBar;
class QWidget;

namespace cmdlookup {

class DeviceWindow;
class LengthValidator;

class TForm1 final : public QMainWindow, public WindowFields {
    Q_OBJECT

public:
    TForm1();
    ~TForm1() override;

    // The window's own enabled state stays reachable beside the fields'.
    using QMainWindow::isEnabled;
    using QMainWindow::setEnabled;

    std::string text(Field field) const override;
    void setText(Field field, std::string_view text) override;
    bool isEnabled(Field field) const override;
    void setEnabled(Field field, bool enabled) override;
    void setHandler(Field field, Handler handler) override;

    bool isChecked(Box box) const override;
    void setChecked(Box box, bool checked) override;
    void setHandler(Box box, Handler handler) override;

    int selectedType() const override { return selected_; }
    void selectType(int index) override;
    // Also sets the selector's text to the item's, as picking it from the list does.
    void chooseType(int index) override;

    bool isDelayTableVisible() const override;
    void setDelayTableVisible(bool visible) override;

    void showMessage(std::string_view text, std::string_view caption) override;

    // Shows "设备通信", creating it on first use.
    void openDeviceWindow();
    DeviceWindow* deviceWindow() const { return deviceWindow_; }
    QPushButton* deviceButton() const { return deviceButton_; }

    // The widgets, for tests that act as a user.
    QComboBox* typeSelector() const { return ComboBox1; }
    QLineEdit* lineEdit(Field field) const { return edits_[Index(field)]; }
    QCheckBox* checkBox(Box box) const { return boxes_[Index(box)]; }
    QPushButton* exitButton() const { return Button7; }
    QGroupBox* delayTable() const { return GroupBox_dly_setup; }
    QGroupBox* delayGroup(int g) const { return DelayGroups[static_cast<std::size_t>(g)]; }
    QLabel* delayLabel(DelayIndex d) const {
        return DelayLabels[static_cast<std::size_t>(d.g)][static_cast<std::size_t>(d.c)];
    }
    QStatusBar* statusBar1() const { return StatusBar1; }

private:
    static std::size_t Index(Field field) { return static_cast<std::size_t>(field); }
    static std::size_t Index(Box box) { return static_cast<std::size_t>(box); }

    void buildDesignedControls();
    void FormCreate();
    void FreeDelayControls();
    void Button7Click();
    void showCommandMenu(const QPoint& pos);

    QLineEdit* addByteEdit(Field field, int x, int width);
    void runHandler(Field field);
    void runHandler(Box box);
    void onTypeActivated(int index);
    void onTypeEdited();

    QStatusBar* StatusBar1 = nullptr;
    QLabel* StatusPanel1 = nullptr;
    QPushButton* Button7 = nullptr;
    QPushButton* deviceButton_ = nullptr;
    DeviceWindow* deviceWindow_ = nullptr;
    QWidget* Panel2 = nullptr;
    QLabel* Label12 = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QLabel* Label11 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QLabel* Label8 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QGroupBox* GroupBox_dly_setup = nullptr;

    template <typename T>
    using DelayControls = std::array<std::array<T*, kDelayOutputs>, kDelayDirections>;
    std::array<QGroupBox*, kDelayDirections> DelayGroups{};
    DelayControls<QLabel> DelayLabels{};
    DelayControls<QLineEdit> DelayEdits{};
    DelayControls<QCheckBox> MinuteBoxes{};

    // Field and box ids to their widgets; each field is a line edit, a label or the selector.
    std::array<QLineEdit*, kFieldCount> edits_{};
    std::array<QLabel*, kFieldCount> labels_{};
    std::array<QCheckBox*, kBoxCount> boxes_{};
    std::array<LengthValidator*, kFieldCount> limits_{};
    std::array<Handler, kFieldCount> fieldHandlers_;
    std::array<Handler, kBoxCount> boxHandlers_;
    int selected_ = -1;

    std::unique_ptr<CommandLogic> logic_;
};

}  // namespace cmdlookup
