/*
 * Keeps texts, check marks, enabled flags and messages in memory and notifies handlers of changes.
 * The user calls first apply the input limits, then share the setters' path or, for the selector,
 * update it directly. Both ways end in Raise, which runs the handler before the call returns, so a
 * handler can set further fields in a nested call.
 */
#include "command/record_fields.h"

#include <algorithm>
#include <utility>

namespace cmdlookup {

namespace {

int CountCharacters(std::string_view text) {
    // UTF-8 continuation bytes do not start a character.
    return static_cast<int>(std::count_if(text.begin(), text.end(), [](char ch) {
        return (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
    }));
}

// Relies on the delay edits being the last enumerators of Field.
bool IsDelayEdit(Field field) {
    return field >= Field::FirstDelayEdit;
}

}  // namespace

// Writes the records directly, so the starting values raise no notification.
RecordFields::RecordFields() {
    // The delay table starts with 1 in every entry.
    ForEachDelay([this](DelayIndex d) { fields_[Index(DelayEdit(d))].text.push_back('1'); });
    boxes_[Index(Box::CheckBox1)].checked = true;
}

std::string RecordFields::text(Field field) const {
    return fields_[Index(field)].text;
}

void RecordFields::setText(Field field, std::string_view text) {
    TextRecord& record = fields_[Index(field)];
    // An equal text raises nothing, which lets handlers that write each other's fields come to
    // rest once the texts agree.
    if (record.text == text) {
        return;
    }
    record.text = text;
    Raise(record.notifications, record.handler);
}

bool RecordFields::isEnabled(Field field) const {
    return fields_[Index(field)].enabled;
}

void RecordFields::setEnabled(Field field, bool enabled) {
    fields_[Index(field)].enabled = enabled;
}

void RecordFields::setHandler(Field field, Handler handler) {
    fields_[Index(field)].handler = std::move(handler);
}

bool RecordFields::isChecked(Box box) const {
    return boxes_[Index(box)].checked;
}

void RecordFields::setChecked(Box box, bool checked) {
    BoxRecord& record = boxes_[Index(box)];
    if (record.checked == checked) {
        return;
    }
    record.checked = checked;
    Raise(record.notifications, record.handler);
}

void RecordFields::setHandler(Box box, Handler handler) {
    boxes_[Index(box)].handler = std::move(handler);
}

void RecordFields::showMessage(std::string_view text, std::string_view caption) {
    messages_.push_back({std::string(text), std::string(caption)});
}

void RecordFields::userEnter(Field field, std::string_view text) {
    if (!acceptsInput(field)) {
        return;
    }
    const int limit = MaxInputLength(field);
    const int length = CountCharacters(text);
    // Over-long input is refused whole, not cut, unless it is no longer than the present text.
    // With a limit of 2, an eight-character text set by code can thus still be shortened to seven.
    if (limit > 0 && length > limit && length > CountCharacters(fields_[Index(field)].text)) {
        return;
    }
    setText(field, text);
}

void RecordFields::userClick(Box box) {
    if (box != Box::CheckBox1 && !delayTableVisible_) {
        return;
    }
    setChecked(box, !isChecked(box));
}

void RecordFields::userSelectType(int index) {
    if (index == selected_) {
        return;
    }
    selected_ = index;
    TextRecord& selector = fields_[Index(Field::ComboBox1)];
    Raise(selector.notifications, selector.handler);
}

void RecordFields::userTypeIntoSelector(std::string_view text) {
    TextRecord& selector = fields_[Index(Field::ComboBox1)];
    selector.text = text;
    // No list entry is selected now, so picking the earlier one again counts as a change.
    selected_ = -1;
    Raise(selector.notifications, selector.handler);
}

void RecordFields::Raise(int& counter, const Handler& handler) {
    // Counted before the handler runs, and also when there is none.
    ++counter;
    if (handler) {
        // A copy, so that a handler may replace itself while it runs.
        const Handler run = handler;
        run();
    }
}

bool RecordFields::acceptsInput(Field field) const {
    // The selector changes through its own two user calls instead.
    if (field == Field::ComboBox1 || field == Field::Label8 || field == Field::Label11 ||
        field == Field::Label12) {
        return false;
    }
    return isEnabled(field) && (!IsDelayEdit(field) || delayTableVisible_);
}

}  // namespace cmdlookup
