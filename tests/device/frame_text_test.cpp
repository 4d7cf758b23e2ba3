/*
 * Checks the conversion between frame bytes and their text forms: WriteFrameText produces one of
 * five layouts, and ReadFrameText accepts each of them plus looser pastes without being told which
 * it is. A failed read returns an error text and no bytes, a good one the bytes and an empty
 * error.
 */
#include "device/frame_text.h"

#include <gtest/gtest.h>

namespace cmdlookup {
namespace {

TEST(FrameText, WritesEachForm) {
    const Bytes frame{0x55, 0x01, 0xA0, 0x00, 0x03, 0xA2};
    const struct {
        TextForm form;
        const char* text;
    } cases[] = {
        {TextForm::Spaced, "55 01 A0 00 03 A2"},
        {TextForm::Compact, "5501A00003A2"},
        {TextForm::CArray, "0x55, 0x01, 0xA0, 0x00, 0x03, 0xA2"},
        {TextForm::Escaped, "\\x55\\x01\\xA0\\x00\\x03\\xA2"},
        {TextForm::Dollar, "$55,$01,$A0,$00,$03,$A2"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WriteFrameText(frame, c.form), c.text);
    }
}

TEST(FrameText, EveryByteValueReadsBackInEveryFormAndCase) {
    Bytes all(256);
    for (int i = 0; i < 256; ++i) {
        all[i] = static_cast<std::uint8_t>(i);
    }
    for (const TextFormInfo& info : kTextForms) {
        const std::string text = WriteFrameText(all, info.form);
        EXPECT_EQ(ReadFrameText(text).bytes, all) << info.name;
        std::string lower = text;
        for (char& c : lower) {
            // std::tolower is undefined for negative values other than EOF, hence the detour
            // through unsigned char.
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        // Lower case changes the digits only, as the prefixes are written with a small x already.
        EXPECT_EQ(ReadFrameText(lower).bytes, all) << info.name << " in lower case";
        EXPECT_EQ(TextFormNamed(info.name), info.form);
    }
}

TEST(FrameText, ReadsPastesFromOtherPrograms) {
    const Bytes frame{0x55, 0x01, 0xA0, 0x00, 0x03, 0xA2};
    // Digits pair up within an unbroken run, so one prefix may lead a whole frame, as in the last
    // text, and 5501 counts as two bytes.
    for (const char* text : {
             "55 01 a0 00 03 a2",
             "  55\t01\r\nA0 00 03 A2\n",
             "{0x55, 0x01, 0xA0, 0x00, 0x03, 0xA2};",
             "[0X55,0X01,0XA0,0X00,0X03,0XA2]",
             "\\x55\\x01\\xa0\\x00\\x03\\xa2",
             "$55$01$A0$00$03$A2",
             "5501 A000 03A2",
             "0x5501A00003A2",
         }) {
        const PastedBytes pasted = ReadFrameText(text);
        EXPECT_EQ(pasted.error, "") << text;
        EXPECT_EQ(pasted.bytes, frame) << text;
    }
}

TEST(FrameText, MalformedPastesSayWhy) {
    // Runs are not joined to even out their digits: in "0x5, 0x01" the lone 5 is the error.
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"55 01 A", "十六进制数字个数为奇数：A"},
        {"550", "十六进制数字个数为奇数：550"},
        {"0x5, 0x01", "十六进制数字个数为奇数：5"},
        {"55 0G", "不是十六进制数字：G（第5个字符）"},
        {"55，01", "不是十六进制数字：，（第3个字符）"},  // a full-width comma, one character
        {"\\y55", "不是十六进制数字：\\（第1个字符）"},
        {"", "文本中没有十六进制字节"},
        {" , $ 0x ", "文本中没有十六进制字节"},
    };
    for (const auto& c : cases) {
        const PastedBytes pasted = ReadFrameText(c.text);
        EXPECT_EQ(pasted.error, c.error) << c.text;
        // Bytes read before the fault are dropped too: "55 01 A" yields none, so a caller cannot
        // take a partial frame for a whole one.
        EXPECT_TRUE(pasted.bytes.empty()) << c.text;
    }
}

}  // namespace
}  // namespace cmdlookup
