// The frames the main window shows for a type and an address: a type selected, then the address
// and, for a type that takes it, data 2 entered as a user types them (hex), through the
// catalogue's change handlers on plain records. So that what the site's tools send is byte for
// byte what a person would compose in 指令查询.
#pragma once

#include <optional>
#include <string_view>

#include "catalogue/command_logic.h"
#include "command/record_fields.h"
#include "device/frame_text.h"

namespace cmdlookup {

// The catalogue row named `item`; -1 when none is.
int CommandTypeNamed(std::string_view item);

// Composes frames as 指令查询 would. One set of fields serves many frames: every field a type
// leaves free is entered anew each time.
class FrameComposer {
public:
    FrameComposer();

    // Empty when the window shows no frame (a type of -1, a value its fields refuse).
    Bytes frame(int type, std::uint8_t address, std::optional<std::uint8_t> data2 = std::nullopt);

private:
    RecordFields fields_;
    CommandLogic logic_;
};

}  // namespace cmdlookup
