// The window fields: the named controls of the main window whose texts, enabled states,
// visibility and check marks are the whole state of the tool.
//
// The command logic reads and writes the window only through this interface, so it runs the same
// on real widgets and on plain records. A change flows like this: a field's text or check state
// changes (typed by the user or written by the logic), the field runs the handler attached to it
// synchronously, inside the write, and the handler rebuilds the command text into Edit1. Writing
// the text a field already holds raises nothing, and neither does selecting a command type by
// program. Handlers can be replaced at any time, by RUN_NULL to mute a field and back again.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace cmdlookup {

// The delay table: direction g (0 power-on, 1 power-off) by output c (0 the LCD, 1..8 CH1..CH8).
inline constexpr int kDelayDirections = 2;
inline constexpr int kDelayOutputs = 9;
inline constexpr int kDelayEntries = kDelayDirections * kDelayOutputs;

struct DelayIndex {
    int g = 0;
    int c = 0;
};

// Where an entry stands in frame order: power-on LCD, CH1..CH8, then power-off LCD, CH1..CH8.
constexpr int DelayPosition(DelayIndex d) {
    return d.g * kDelayOutputs + d.c;
}

// Text fields and labels. The 18 delay fields follow Label12 in frame order (DelayEdit()).
enum class Field : int {
    ComboBox1,  // the command type selector; the logic reads its selected index, not its text
    Edit1,      // command text
    Edit2,      // address byte
    Edit3,      // data 1 byte
    Edit4,      // data 2 byte
    Edit5,      // mode byte
    Label8,     // remark of the selected type
    Label11,    // request layout of the selected type
    Label12,    // frame format
    FirstDelayEdit,
};
inline constexpr int kFieldCount = static_cast<int>(Field::FirstDelayEdit) + kDelayEntries;

constexpr Field DelayEdit(DelayIndex d) {
    return static_cast<Field>(static_cast<int>(Field::FirstDelayEdit) + DelayPosition(d));
}

// Check boxes: the hex input switch, then the 18 minute flags in frame order (MinuteBox()).
enum class Box : int {
    CheckBox1,  // checked: every byte field holds hexadecimal text
    FirstMinuteBox,
};
inline constexpr int kBoxCount = static_cast<int>(Box::FirstMinuteBox) + kDelayEntries;

constexpr Box MinuteBox(DelayIndex d) {
    return static_cast<Box>(static_cast<int>(Box::FirstMinuteBox) + DelayPosition(d));
}

// Calls `check(DelayIndex)` for the delay entries in frame order until one returns false;
// returns whether all passed.
template <typename Check>
bool EveryDelay(Check&& check) {
    for (int g = 0; g < kDelayDirections; ++g) {
        for (int c = 0; c < kDelayOutputs; ++c) {
            if (!check(DelayIndex{g, c})) {
                return false;
            }
        }
    }
    return true;
}

template <typename Visit>
void ForEachDelay(Visit&& visit) {
    EveryDelay([&visit](DelayIndex d) {
        visit(d);
        return true;
    });
}

// How many characters the user may type into a field; 0 for no limit. Texts written by the
// program are never cut: the radix switch may leave up to eight digits in a byte field.
constexpr int MaxInputLength(Field field) {
    if (field >= Field::FirstDelayEdit) {
        return 4;
    }
    if (field >= Field::Edit2 && field <= Field::Edit5) {
        return 3;
    }
    return 0;
}

using Handler = std::function<void()>;

// The handler that does nothing, attached while the logic rewrites fields it must not hear.
inline void RUN_NULL() {}

class WindowFields {
public:
    virtual ~WindowFields() = default;

    virtual std::string text(Field field) const = 0;
    // Raises the field's handler when the text differs from the one it holds.
    virtual void setText(Field field, std::string_view text) = 0;
    virtual bool isEnabled(Field field) const = 0;
    virtual void setEnabled(Field field, bool enabled) = 0;
    virtual void setHandler(Field field, Handler handler) = 0;

    virtual bool isChecked(Box box) const = 0;
    // Raises the box's handler when the state changes.
    virtual void setChecked(Box box, bool checked) = 0;
    virtual void setHandler(Box box, Handler handler) = 0;

    // The selected command type, or -1 while no item is selected (free text in the selector).
    virtual int selectedType() const = 0;
    // Raises nothing.
    virtual void selectType(int index) = 0;
    // As the user picks the type from the list: selects it and, when it differs from the one
    // selected, raises the selector's handler.
    virtual void chooseType(int index) = 0;

    virtual bool isDelayTableVisible() const = 0;
    virtual void setDelayTableVisible(bool visible) = 0;

    // A task-modal message box with one OK button and no owner window.
    virtual void showMessage(std::string_view text, std::string_view caption) = 0;

    bool hexInput() const { return isChecked(Box::CheckBox1); }
};

}  // namespace cmdlookup
