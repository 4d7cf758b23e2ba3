// Window fields as plain records, with the window's notification rules, for driving the whole
// logic without a window: tests, benchmarks and fuzzers use it. Besides the interface it offers
// what a user does (enter text, click a box, choose a type) and counters of what was raised.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "command/window_fields.h"

namespace cmdlookup {

struct Message {
    std::string text;
    std::string caption;
};

class RecordFields final : public WindowFields {
public:
    RecordFields();

    std::string text(Field field) const override;
    void setText(Field field, std::string_view text) override;
    bool isEnabled(Field field) const override;
    void setEnabled(Field field, bool enabled) override;
    void setHandler(Field field, Handler handler) override;

    bool isChecked(Box box) const override;
    void setChecked(Box box, bool checked) override;
    void setHandler(Box box, Handler handler) override;

    int selectedType() const override { return selected_; }
    void selectType(int index) override { selected_ = index; }
    void chooseType(int index) override { userSelectType(index); }

    bool isDelayTableVisible() const override { return delayTableVisible_; }
    void setDelayTableVisible(bool visible) override { delayTableVisible_ = visible; }

    void showMessage(std::string_view text, std::string_view caption) override;

    // What a user can do. `userEnter` leaves the field holding `text`, as typing, deleting or
    // pasting would. Input into a disabled field, or into the delay table while it is hidden, is
    // ignored; so is an edit that would take a field over its length limit and make it longer
    // than it is. A longer text the program wrote may be shortened or have characters replaced,
    // but not grow. Lengths count characters (code points), not bytes.
    void userEnter(Field field, std::string_view text);
    void userClick(Box box);
    // Picking an item from the list. Picking the item already selected changes nothing and
    // raises nothing.
    void userSelectType(int index);
    // Text typed into the selector names no item, even when it spells one: the selection becomes
    // -1 until an item is picked.
    void userTypeIntoSelector(std::string_view text);

    int notifications(Field field) const { return fields_[Index(field)].notifications; }
    int notifications(Box box) const { return boxes_[Index(box)].notifications; }
    const std::vector<Message>& messages() const { return messages_; }

private:
    struct TextRecord {
        std::string text;
        bool enabled = true;
        Handler handler;
        int notifications = 0;
    };
    struct BoxRecord {
        bool checked = false;
        Handler handler;
        int notifications = 0;
    };

    static std::size_t Index(Field field) { return static_cast<std::size_t>(field); }
    static std::size_t Index(Box box) { return static_cast<std::size_t>(box); }
    static void Raise(int& counter, const Handler& handler);
    bool acceptsInput(Field field) const;

    std::array<TextRecord, kFieldCount> fields_;
    std::array<BoxRecord, kBoxCount> boxes_;
    int selected_ = -1;
    bool delayTableVisible_ = false;
    std::vector<Message> messages_;
};

}  // namespace cmdlookup
