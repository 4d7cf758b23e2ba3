// Whole editing sessions: the input decodes into user actions applied through the window's own
// handlers on plain-record fields, and after every action the fields must agree with the
// reference model: texts, enabled states, delay entries and flags, the labels, the command text
// and every message with its caption. The command text must also be a well-formed frame on its
// own.
#include <cstdio>
#include <iterator>
#include <string>
#include <string_view>

#include "catalogue/command_logic.h"
#include "command/record_fields.h"
#include "fuzz/fuzz_target.h"
#include "fuzz/reference_model.h"

using namespace cmdlookup;
using fuzz::Require;

namespace {

constexpr Field kSlotFields[] = {Field::Edit2, Field::Edit3, Field::Edit4, Field::Edit5};

// Reads the input a byte at a time; past the end everything is 0.
struct Input {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;

    bool more() const { return at < size; }
    unsigned next() { return at < size ? data[at++] : 0u; }
};

// Hex and decimal digits, what the lenient reader takes besides, and characters outside the hex
// alphabet: NUL and other control characters, a letter with an accent, a Chinese character and
// one outside the basic plane (two UTF-16 units, one character).
std::string Character(unsigned pick) {
    using namespace std::string_view_literals;
    static constexpr std::string_view kCharacters[] = {
        "0"sv, "1"sv,  "2"sv,  "5"sv,    "7"sv,  "8"sv,    "9"sv, "a"sv, "C"sv,
        "e"sv, "F"sv,  "x"sv,  "X"sv,    "$"sv,  "-"sv,    "+"sv, " "sv, "."sv,
        "g"sv, "一"sv, "\0"sv, "\x01"sv, "\t"sv, "\x7f"sv, "é"sv, "𝄞"sv};
    return std::string(kCharacters[pick % std::size(kCharacters)]);
}

std::string WithoutLastCharacter(std::string text) {
    while (!text.empty()) {
        const bool continuation = (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80;
        text.pop_back();
        if (!continuation) {
            break;
        }
    }
    return text;
}

// Type one character, delete the last one, or paste a text of up to 11 characters over the whole
// field.
std::string Edited(const std::string& old, Input& in) {
    switch (in.next() % 3) {
        case 0:
            return old + Character(in.next());
        case 1:
            return WithoutLastCharacter(old);
        default: {
            std::string pasted;
            for (unsigned n = in.next() % 12; n > 0; --n) {
                pasted += Character(in.next());
            }
            return pasted;
        }
    }
}

// Free text for the selector: an item's exact name or a fragment of one.
std::string SelectorText(unsigned pick) {
    const std::string item = model::kItems[(pick / 2) % model::kItems.size()];
    return pick % 2 == 0 ? item : item.substr(0, 3);
}

DelayIndex Delay(int e) {
    return {e / kDelayOutputs, e % kDelayOutputs};
}

void CheckFrame(const std::string& command) {
    Require(command.size() == 17 || command.size() == 65, "command length");
    const bool longFrame = command.size() == 65;
    Require(command.compare(0, 2, longFrame ? "56" : "55") == 0, "start byte");
    unsigned check = 0;
    const std::size_t bytes = command.size() / 3 + 1;
    for (std::size_t i = 1; i + 1 < bytes; ++i) {
        check ^= static_cast<unsigned>(std::stoul(command.substr(3 * i, 2), nullptr, 16));
    }
    Require(command.substr(command.size() - 2) == model::Hex(check, 2), "check byte");
}

void Compare(const RecordFields& fields, const model::Tool& expected) {
    Require(fields.selectedType() == expected.type, "selected type");
    Require(fields.hexInput() == expected.hex, "radix");
    Require(fields.isDelayTableVisible() == expected.delaysShown, "delay table visibility");
    for (int s = 0; s < 4; ++s) {
        Require(fields.text(kSlotFields[s]) == expected.text[static_cast<std::size_t>(s)],
                "byte field text");
        Require(fields.isEnabled(kSlotFields[s]) == expected.enabled[static_cast<std::size_t>(s)],
                "byte field state");
    }
    for (int e = 0; e < kDelayEntries; ++e) {
        Require(fields.text(DelayEdit(Delay(e))) == expected.delay[static_cast<std::size_t>(e)],
                "delay entry");
        Require(
            fields.isChecked(MinuteBox(Delay(e))) == expected.minutes[static_cast<std::size_t>(e)],
            "minute flag");
    }
    Require(fields.text(Field::Edit1) == expected.command, "command text");
    Require(fields.text(Field::Label11) == expected.layout(), "layout label");
    Require(fields.text(Field::Label8) == expected.remark(), "remark label");
    Require(fields.text(Field::Label12) == model::kFrameFormat, "frame format label");
    Require(fields.messages().size() == expected.messages.size(), "number of messages");
    for (std::size_t m = 0; m < expected.messages.size(); ++m) {
        Require(fields.messages()[m].text == expected.messages[m].first, "message text");
        Require(fields.messages()[m].caption == expected.messages[m].second, "message caption");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    RecordFields fields;
    CommandLogic logic(fields);
    logic.Start();
    model::Tool expected;
    Compare(fields, expected);

    Input in{data, size};
    for (int actions = 0; in.more() && actions < 200; ++actions) {
        const std::string before = fields.text(Field::Edit1);
        const std::size_t messagesBefore = expected.messages.size();
        switch (in.next() % 7) {
            case 0: {
                const int type = static_cast<int>(in.next() % 19);
                fields.userSelectType(type);
                expected.pick(type);
                break;
            }
            case 1:
                fields.userTypeIntoSelector(SelectorText(in.next()));
                expected.typeIntoSelector();
                break;
            case 2:
            case 3: {
                const auto slot = static_cast<model::Slot>(in.next() % 4);
                const std::string text = Edited(fields.text(kSlotFields[slot]), in);
                fields.userEnter(kSlotFields[slot], text);
                expected.enter(slot, text);
                break;
            }
            case 4: {
                const int e = static_cast<int>(in.next() % kDelayEntries);
                const std::string text = Edited(fields.text(DelayEdit(Delay(e))), in);
                fields.userEnter(DelayEdit(Delay(e)), text);
                expected.enterDelay(e, text);
                break;
            }
            case 5: {
                const int e = static_cast<int>(in.next() % kDelayEntries);
                fields.userClick(MinuteBox(Delay(e)));
                expected.toggleMinutes(e);
                break;
            }
            default:
                fields.userClick(Box::CheckBox1);
                expected.toggleRadix();
                break;
        }
        Compare(fields, expected);
        CheckFrame(fields.text(Field::Edit1));
        // A rejected delay entry leaves the command text as it was.
        if (expected.messages.size() > messagesBefore) {
            Require(fields.text(Field::Edit1) == before, "command kept on rejection");
        }
    }
    return 0;
}
