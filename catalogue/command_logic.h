// What the window does when the user acts: the handlers attached to the window fields, type
// selection and the hex input switch. Every handler works on the fields alone and ends by
// rebuilding the command text, so the text always matches what the fields show.
#pragma once

#include "command/window_fields.h"

namespace cmdlookup {

class CommandLogic {
public:
    // Attaches the handlers to the fields; the destructor detaches them.
    explicit CommandLogic(WindowFields& fields);
    ~CommandLogic();
    CommandLogic(const CommandLogic&) = delete;
    CommandLogic& operator=(const CommandLogic&) = delete;

    // Brings freshly created fields into their first state: the frame format shown and the
    // first command type selected, with its command.
    void Start();

    // Applies the selected type's catalogue row to the fields and builds its command. With no
    // item selected (free text in the selector) it only hides the delay table.
    void ComboBox1Change();
    // Rewrites every byte field into the radix the hex input switch now shows, then rebuilds.
    void CheckBox1Click();
    // Rebuilds the command for the selected type.
    void RefreshCommand();

    void Edit2Change() { RefreshCommand(); }
    void Edit3Change() { RefreshCommand(); }
    void Edit4Change() { RefreshCommand(); }
    void Edit5Change() { RefreshCommand(); }
    void Edit_op_cl_ch_Change() { RefreshCommand(); }
    void CheckBox_op_cl_min_ch_Click() { RefreshCommand(); }

private:
    void attachByteFieldHandlers();

    WindowFields& fields_;
};

}  // namespace cmdlookup
