#include "catalogue/command_logic.h"

#include <string>

#include "catalogue/command_types.h"
#include "command/byte_rules.h"
#include "command/command_frame.h"

namespace cmdlookup {

namespace {

// The byte fields in the order the radix switch rewrites them, with their handlers.
struct ByteField {
    Field field;
    void (CommandLogic::*handler)();
};
constexpr ByteField kByteFields[] = {
    {Field::Edit2, &CommandLogic::Edit2Change},
    {Field::Edit3, &CommandLogic::Edit3Change},
    {Field::Edit4, &CommandLogic::Edit4Change},
    {Field::Edit5, &CommandLogic::Edit5Change},
};

const CommandType* SelectedType(const WindowFields& fields) {
    const int i = fields.selectedType();
    return i >= 0 && i < kCommandTypeCount ? &kCommandTypes[static_cast<std::size_t>(i)] : nullptr;
}

int DataLength(const CommandType& type) {
    return type.frame == FrameKind::LongFrame ? kLongFrameData : kShortFrameData;
}

// Enabled state first, then the text: the text's change notification sees the new state.
void ApplyRule(WindowFields& fields, Field field, const FieldRule& rule) {
    fields.setEnabled(field, rule.kind == FieldRule::Free);
    switch (rule.kind) {
        case FieldRule::Free:
            fields.setText(field, "");
            break;
        case FieldRule::Text:
            fields.setText(field, rule.text);
            break;
        case FieldRule::Fixed:
            fields.setText(field, FormatFieldByte(InputRadix(fields), rule.value));
            break;
    }
}

}  // namespace

CommandLogic::CommandLogic(WindowFields& fields) : fields_(fields) {
    fields_.setHandler(Field::ComboBox1, [this] { ComboBox1Change(); });
    fields_.setHandler(Box::CheckBox1, [this] { CheckBox1Click(); });
    attachByteFieldHandlers();
    ForEachDelay([this](DelayIndex d) {
        fields_.setHandler(DelayEdit(d), [this] { Edit_op_cl_ch_Change(); });
        fields_.setHandler(MinuteBox(d), [this] { CheckBox_op_cl_min_ch_Click(); });
    });
}

CommandLogic::~CommandLogic() {
    fields_.setHandler(Field::ComboBox1, nullptr);
    fields_.setHandler(Box::CheckBox1, nullptr);
    for (const ByteField& b : kByteFields) {
        fields_.setHandler(b.field, nullptr);
    }
    ForEachDelay([this](DelayIndex d) {
        fields_.setHandler(DelayEdit(d), nullptr);
        fields_.setHandler(MinuteBox(d), nullptr);
    });
}

void CommandLogic::Start() {
    fields_.setText(Field::Label12, FrameFormatText());
    // Selecting by program raises nothing, so the selection runs here.
    fields_.selectType(0);
    ComboBox1Change();
}

void CommandLogic::ComboBox1Change() {
    const CommandType* type = SelectedType(fields_);
    const bool longFrame = type != nullptr && type->frame == FrameKind::LongFrame;
    if (!longFrame) {
        fields_.setDelayTableVisible(false);
    }
    if (type == nullptr) {
        return;
    }
    // Each field write below rebuilds the command on its own; the last build shows the result.
    fields_.setText(Field::Label11, LayoutText(*type));
    fields_.setText(Field::Label8, RemarkText(*type));
    ApplyRule(fields_, Field::Edit2, type->address);
    ApplyRule(fields_, Field::Edit3, type->data1);
    ApplyRule(fields_, Field::Edit4, type->data2);
    if (longFrame) {
        fields_.setDelayTableVisible(true);
    }
    ApplyRule(fields_, Field::Edit5,
              type->mode ? FieldRule{FieldRule::Fixed, {}, *type->mode} : FieldRule{});
    BuildCommand(fields_, DataLength(*type));
}

void CommandLogic::CheckBox1Click() {
    const auto convert = fields_.hexInput() ? DecimalTextToHex : HexTextToDecimal;
    for (const ByteField& b : kByteFields) {
        fields_.setHandler(b.field, RUN_NULL);
    }
    for (const ByteField& b : kByteFields) {
        fields_.setText(b.field, convert(fields_.text(b.field)));
    }
    // Delay texts are rewritten only while they are on screen; otherwise they keep their old
    // radix and are read in the new one when the interval type is chosen again.
    if (fields_.selectedType() == kIntervalType) {
        ForEachDelay([&](DelayIndex d) {
            const Field edit = DelayEdit(d);
            fields_.setHandler(edit, RUN_NULL);
            fields_.setText(edit, convert(fields_.text(edit)));
            fields_.setHandler(edit, [this] { Edit_op_cl_ch_Change(); });
        });
    }
    attachByteFieldHandlers();
    RefreshCommand();
}

void CommandLogic::RefreshCommand() {
    const CommandType* type = SelectedType(fields_);
    if (type == nullptr || type->frame != FrameKind::LongFrame) {
        fields_.setDelayTableVisible(false);
    }
    if (type != nullptr) {
        BuildCommand(fields_, DataLength(*type));
    }
}

void CommandLogic::attachByteFieldHandlers() {
    for (const ByteField& b : kByteFields) {
        fields_.setHandler(b.field, [this, handler = b.handler] { (this->*handler)(); });
    }
}

}  // namespace cmdlookup
