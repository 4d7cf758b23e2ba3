#include "device/composed_frames.h"

#include "catalogue/command_types.h"
#include "command/byte_rules.h"

namespace cmdlookup {

int CommandTypeNamed(std::string_view item) {
    for (int i = 0; i < kCommandTypeCount; ++i) {
        if (kCommandTypes[static_cast<std::size_t>(i)].item == item) {
            return i;
        }
    }
    return -1;
}

FrameComposer::FrameComposer() : logic_(fields_) {
    logic_.Start();
}

Bytes FrameComposer::frame(int type, std::uint8_t address, std::optional<std::uint8_t> data2) {
    if (type < 0 || type >= kCommandTypeCount) {
        return {};
    }
    fields_.userSelectType(type);
    if (fields_.isEnabled(Field::Edit2)) {
        fields_.userEnter(Field::Edit2, FormatFieldByte(Radix::Hex, address));
    }
    if (fields_.isEnabled(Field::Edit4)) {
        fields_.userEnter(Field::Edit4, FormatFieldByte(Radix::Hex, data2.value_or(0)));
    }
    if (!fields_.messages().empty()) {
        return {};
    }
    return ReadFrameText(fields_.text(Field::Edit1)).bytes;
}

}  // namespace cmdlookup
