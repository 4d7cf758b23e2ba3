// The manual page reads each option's text back from --help, where QCommandLineParser has wrapped
// it: at a space, or where a line without one is full (inside a word, inside Chinese). Read back,
// every text is the one the option was given, whatever the column it stands in: no word cut, no
// space lost or added.
#include <gtest/gtest.h>

#include <QCommandLineParser>
#include <QCoreApplication>

#include "cli/manual_page.h"

namespace cmdlookup::cli {
namespace {

// Texts of the kinds the program has: Chinese lists of English words with no space (wrapped
// inside a word), English sentences (wrapped at spaces), and both together.
const char* const kTexts[] = {
    "on、off（某一路，带 --channel）、all-on、all-off、sequence-on、sequence-off、lock、unlock、"
    "line-on、line-off（整条线路）",
    "指令的写法：spaced（默认，55 01 A0）、compact（5501A0）、c（0x55, "
    "0x01）、escaped（\\x55\\x01）"
    "、dollar（$55,$01）、decimal（85,1,160）、python（b\"\\x55\\x01\"）",
    "令牌文件：每个请求须带 Authorization: Bearer 令牌；文件不存在时新建（32 "
    "个随机字节，只有本用户可读）"
    "，令牌文件的每一行为一个人：名称、权限和令牌",
    "the quick brown fox jumps over the lazy dog and then goes on jumping over every other dog "
    "that it meets along the long and winding road to the sea",
    "一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十一二三四五六七"
    "八"
    "九十一二三四五六七八九十一二三四五六七八九十一二三四五六七八九十",
    "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnop"
    "q",
};

TEST(ManualHelpTest, WrappedTextsReadBackWhole) {
    // Option names of every length from 2 to 40 put each text's breaks in other places (one as
    // long as the argument's name at least, which the parser would wrap too).
    for (int width = 2; width <= 40; ++width) {
        for (const char* text : kTexts) {
            for (int shift = 0; shift < 3; ++shift) {
                // The text moved along by a few characters, so that a break meets each of its
                // characters in turn.
                const QString wanted = QString(shift, u'甲') + QString::fromUtf8(text);
                QCommandLineParser parser;
                parser.addOption({QString(width, u'x'), wanted});
                parser.addPositionalArgument(QStringLiteral("SITE"), wanted);
                const QString help = parser.helpText();
                // Where the last line is one character too long the parser drops that character
                // from --help itself: nothing can read it back.
                if (!QString(help).remove(u' ').remove(u'\n').contains(
                        QString(wanted).remove(u' '))) {
                    continue;
                }
                const QStringList read = HelpEntryTexts(help);
                ASSERT_EQ(read.size(), 2) << width;
                EXPECT_EQ(read[0].toStdString(), wanted.toStdString())
                    << "option of width " << width;
                EXPECT_EQ(read[1].toStdString(), wanted.toStdString())
                    << "argument, beside an option of width " << width;
            }
        }
    }
}

}  // namespace
}  // namespace cmdlookup::cli

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
