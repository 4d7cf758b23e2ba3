/*
 * Writes bytes as hex text in one of five forms, and reads such text back without being told the
 * form. Writing puts the form's prefix before each byte and its separator between bytes. Reading
 * gathers digits into a run and turns the run into bytes at each separator, prefix and at the end
 * of the text. A failed reading returns a message and no bytes, even when earlier bytes were good.
 */
#include "device/frame_text.h"

#include <algorithm>
#include <cstddef>

#include "command/number_text.h"

namespace cmdlookup {

// clang-format off
const std::array<TextFormInfo, 5> kTextForms = {{
    {TextForm::Spaced,  "spaced",  "空格分隔 (55 01 A0)"},
    {TextForm::Compact, "compact", "紧凑 (5501A0)"},
    {TextForm::CArray,  "c",       "C 数组 (0x55, 0x01)"},
    {TextForm::Escaped, "escaped", "转义 (\\x55\\x01)"},
    {TextForm::Dollar,  "dollar",  "美元符 ($55,$01)"},
}};
// clang-format on

namespace {

// The messages for a text that cannot be read as bytes.
constexpr std::string_view kNoBytes = "文本中没有十六进制字节";
constexpr std::string_view kOddDigits = "十六进制数字个数为奇数：";
constexpr std::string_view kNotHex = "不是十六进制数字：";
constexpr std::string_view kPositionOpen = "（第";
constexpr std::string_view kPositionClose = "个字符）";

struct Decoration {
    std::string_view prefix;
    std::string_view separator;
};

// The switch names all five forms; a value outside the enum falls through to the spaced form.
constexpr Decoration DecorationOf(TextForm form) {
    switch (form) {
        case TextForm::Spaced:
            return {"", " "};
        case TextForm::Compact:
            return {"", ""};
        case TextForm::CArray:
            return {"0x", ", "};
        case TextForm::Escaped:
            return {"\\x", ""};
        case TextForm::Dollar:
            return {"$", ","};
    }
    return {"", " "};
}

// Brackets and line ends count, so a C initializer can be pasted whole, braces included. Quote
// marks do not count and stop the reading.
bool IsSeparator(char c) {
    switch (c) {
        case ' ':
        case '\t':
        case '\r':
        case '\n':
        case ',':
        case ';':
        case '{':
        case '}':
        case '[':
        case ']':
        case '(':
        case ')':
            return true;
        default:
            return false;
    }
}

// The length of the UTF-8 sequence that starts with `lead`, so a message can quote a whole
// character rather than a piece of one.
std::size_t SequenceLength(unsigned char lead) {
    // The thresholds are tested from the highest down because each range contains the ones above
    // it: 0xE4 fails the first test, passes the second and gives 3.
    if (lead >= 0xF0) {
        return 4;
    }
    if (lead >= 0xE0) {
        return 3;
    }
    if (lead >= 0xC0) {
        return 2;
    }
    return 1;
}

}  // namespace

// The match is exact and case matters: "Spaced" finds nothing.
std::optional<TextForm> TextFormNamed(std::string_view name) {
    for (const TextFormInfo& info : kTextForms) {
        if (info.name == name) {
            return info.form;
        }
    }
    return std::nullopt;
}

std::string WriteFrameText(std::span<const std::uint8_t> bytes, TextForm form) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    const Decoration decoration = DecorationOf(form);
    std::string text;
    // This counts one separator too many, since the first byte has none, so the text never has to
    // grow while it is written.
    text.reserve(bytes.size() * (2 + decoration.prefix.size() + decoration.separator.size()));
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0) {
            text += decoration.separator;
        }
        text += decoration.prefix;
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0F];
    }
    return text;
}

PastedBytes ReadFrameText(std::string_view text) {
    PastedBytes result;
    std::string run;  // the digits since the last separator or prefix
    auto endRun = [&]() {
        // An odd run is refused rather than padded, so "5 5" fails on its first digit instead of
        // reading as 55 or 05 05.
        if (run.size() % 2 != 0) {
            result.error = std::string(kOddDigits) + run;
            return false;
        }
        for (std::size_t i = 0; i < run.size(); i += 2) {
            result.bytes.push_back(
                static_cast<std::uint8_t>(HexDigitValue(run[i]) * 16 + HexDigitValue(run[i + 1])));
        }
        // The run must be emptied here, or its digits would be read again at the next separator.
        run.clear();
        return true;
    };

    int character = 0;  // counted in characters, not bytes, for the message
    for (std::size_t i = 0; i < text.size();) {
        ++character;
        const char c = text[i];
        // The zero byte at the end lets a final 0 count as a digit instead of the start of a
        // prefix.
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        std::size_t skip = 1;
        if (IsSeparator(c) || c == '$') {
            if (!endRun()) {
                return {{}, result.error};
            }
        } else if ((c == '0' || c == '\\') && (next == 'x' || next == 'X')) {
            // This is tested before the digit branch because the 0 of 0x is itself a digit. In
            // 550x01 the run 55 ends here and 01 starts a new one.
            if (!endRun()) {
                return {{}, result.error};
            }
            skip = 2;
            // The prefix is two characters, so in "55 0xG1" the G is reported as character 6.
            ++character;
        } else if (HexDigitValue(c) >= 0) {
            run += c;
        } else {
            const std::size_t length =
                std::min(SequenceLength(static_cast<unsigned char>(c)), text.size() - i);
            return {{},
                    std::string(kNotHex) + std::string(text.substr(i, length)) +
                        std::string(kPositionOpen) + std::to_string(character) +
                        std::string(kPositionClose)};
        }
        i += skip;
    }
    // The last run has no separator after it and would otherwise be lost.
    if (!endRun()) {
        return {{}, result.error};
    }
    if (result.bytes.empty()) {
        return {{}, std::string(kNoBytes)};
    }
    return result;
}

}  // namespace cmdlookup
