/*
 * Exercises the form's state without a window: texts, selection and check boxes change either by
 * program (setText, selectType, setChecked) or as the user would change them (userEnter,
 * userSelectType, userClick). The two ways differ in which handlers run and which limits apply,
 * and the tests hold them apart. Handlers run synchronously inside the call that makes the change,
 * so each test can check their effect on the next line.
 */
#include "command/record_fields.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cmdlookup {
namespace {

// A fields object whose Edit2 handler logs what it sees when it runs.
class RecordFieldsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The handler takes no argument and reads the text back from fields, so an entry in seen
        // also proves that the new text was stored before the handler ran.
        fields.setHandler(Field::Edit2, [this] { seen.push_back(fields.text(Field::Edit2)); });
    }

    RecordFields fields;
    std::vector<std::string> seen;
};

TEST_F(RecordFieldsTest, AChangedTextRunsTheHandlerInsideTheWrite) {
    fields.setText(Field::Edit2, "01");
    // The handler already ran, and saw the new text.
    EXPECT_EQ(seen, std::vector<std::string>{"01"});
}

TEST_F(RecordFieldsTest, WritingTheSameTextRaisesNothing) {
    fields.setText(Field::Edit2, "01");
    fields.setText(Field::Edit2, "01");
    fields.setText(Field::Edit3, "");  // empty at start, so unchanged
    // The count covers changes and not calls: two equal writes to Edit2 leave it at 1.
    EXPECT_EQ(fields.notifications(Field::Edit2), 1);
    EXPECT_EQ(fields.notifications(Field::Edit3), 0);
}

TEST_F(RecordFieldsTest, SelectingByProgramRaisesNothingButTheUserDoes) {
    int runs = 0;
    fields.setHandler(Field::ComboBox1, [&] { ++runs; });
    fields.selectType(4);
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(fields.selectedType(), 4);
    fields.userSelectType(5);
    EXPECT_EQ(runs, 1);
    fields.userTypeIntoSelector("开启");
    EXPECT_EQ(runs, 2);
    // Text typed into the selector leaves no type selected, which selectedType reports as -1.
    EXPECT_EQ(fields.selectedType(), -1);
}

TEST_F(RecordFieldsTest, AHandlerCanBeMutedAndRestored) {
    fields.setHandler(Field::Edit2, RUN_NULL);
    fields.setText(Field::Edit2, "0A");
    EXPECT_TRUE(seen.empty());
    fields.setHandler(Field::Edit2, [this] { seen.push_back(fields.text(Field::Edit2)); });
    fields.setText(Field::Edit2, "0B");
    // Restoring the handler replays nothing: 0A, written while it was muted, stays out of the log.
    EXPECT_EQ(seen, std::vector<std::string>{"0B"});
}

TEST_F(RecordFieldsTest, CheckBoxesReportOnlyChangesOfState) {
    int runs = 0;
    fields.setHandler(Box::CheckBox1, [&] { ++runs; });
    fields.setChecked(Box::CheckBox1, true);  // checked at start
    EXPECT_EQ(runs, 0);
    fields.userClick(Box::CheckBox1);
    // hexInput follows CheckBox1, so the click that unticks the box also switches the input to
    // decimal.
    EXPECT_FALSE(fields.hexInput());
    EXPECT_EQ(runs, 1);
}

TEST_F(RecordFieldsTest, LengthLimitsHoldForTheUserOnly) {
    fields.userEnter(Field::Edit2, "123");
    // An entry that is too long is dropped whole, not cut to its first three characters, so the
    // former text stays.
    fields.userEnter(Field::Edit2, "1234");  // a fourth character is refused
    EXPECT_EQ(fields.text(Field::Edit2), "123");
    fields.userEnter(Field::Edit4, "一二三四");  // characters, not bytes
    EXPECT_EQ(fields.text(Field::Edit4), "");
    fields.userEnter(Field::Edit4, "一二三");
    EXPECT_EQ(fields.text(Field::Edit4), "一二三");

    // The radix switch writes up to eight digits; the user may still shorten them or replace
    // characters, but not make the text longer.
    fields.setText(Field::Edit2, "FFFFFF9D");
    EXPECT_EQ(fields.text(Field::Edit2), "FFFFFF9D");
    fields.userEnter(Field::Edit2, "FFFFFF9D0");
    EXPECT_EQ(fields.text(Field::Edit2), "FFFFFF9D");
    fields.userEnter(Field::Edit2, "FFFFFF9");
    EXPECT_EQ(fields.text(Field::Edit2), "FFFFFF9");
    // The allowance shrinks with the text: once it is down to seven characters, the eight that
    // fitted before are refused.
    fields.userEnter(Field::Edit2, "FFFFFF9D");
    EXPECT_EQ(fields.text(Field::Edit2), "FFFFFF9");
    fields.userEnter(Field::Edit2, "FFFFF09");
    EXPECT_EQ(fields.text(Field::Edit2), "FFFFF09");
    // A character outside the basic plane is one character.
    fields.userEnter(Field::Edit3, "\U0001D11E\U0001D11E\U0001D11E");
    EXPECT_EQ(fields.text(Field::Edit3), "\U0001D11E\U0001D11E\U0001D11E");

    // The table starts hidden and takes no input in that state, so it must be shown before its
    // four-character limit can be tested.
    fields.setDelayTableVisible(true);
    fields.userEnter(DelayEdit({1, 8}), "12345");
    EXPECT_EQ(fields.text(DelayEdit({1, 8})), "1");
    fields.userEnter(DelayEdit({1, 8}), "1234");
    EXPECT_EQ(fields.text(DelayEdit({1, 8})), "1234");
    fields.userEnter(Field::Edit1, std::string(100, 'x'));
    EXPECT_EQ(fields.text(Field::Edit1).size(), 100u);
}

TEST_F(RecordFieldsTest, DisabledFieldsAndTheHiddenDelayTableTakeNoInput) {
    fields.setEnabled(Field::Edit3, false);
    fields.userEnter(Field::Edit3, "12");
    EXPECT_EQ(fields.text(Field::Edit3), "");

    fields.userEnter(DelayEdit({0, 0}), "5");
    fields.userClick(MinuteBox({0, 0}));
    EXPECT_EQ(fields.text(DelayEdit({0, 0})), "1");
    EXPECT_FALSE(fields.isChecked(MinuteBox({0, 0})));
}

TEST(RecordFields, StartsAsTheWindowIsBuilt) {
    const RecordFields fields;
    EXPECT_TRUE(fields.hexInput());
    EXPECT_FALSE(fields.isDelayTableVisible());
    ForEachDelay([&](DelayIndex d) {
        EXPECT_EQ(fields.text(DelayEdit(d)), "1");
        EXPECT_FALSE(fields.isChecked(MinuteBox(d)));
    });
}

}  // namespace
}  // namespace cmdlookup
