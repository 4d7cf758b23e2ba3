#include "catalogue/command_types.h"

#include <gtest/gtest.h>

#include "catalogue/command_logic.h"
#include "command/record_fields.h"
#include "fuzz/reference_model.h"

namespace cmdlookup {
namespace {

constexpr const char* kFree = nullptr;  // enabled and empty for the user

// What selecting a type shows, in hex and in decimal input mode, and the command once address
// 05 is entered where the address is free.
struct TypeCase {
    int index;
    const char* item;
    const char* address;
    const char* mode;
    const char* data1;
    const char* data2;
    const char* decimalMode;
    const char* decimalData1;
    const char* command;
};

// clang-format off
const TypeCase kTypeCases[] = {
    {0,  "任意设置",       kFree, kFree, kFree, kFree, kFree, kFree, "55 05 00 00 00 05"},
    {1,  "读出机器地址",   "00",  "AB",  "00",  "00",  "171", "00",  "55 00 AB 00 00 AB"},
    {2,  "写入机器地址",   kFree, "AA",  "00",  kFree, "170", "00",  "55 05 AA 00 00 AF"},
    {3,  "间隔时间设置",   kFree, "A7",  "-",   "-",   "167", "-",
         "56 05 A7 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 01 A2"},
    {4,  "开启某一路",     kFree, "A0",  "00",  kFree, "160", "00",  "55 05 A0 00 00 A5"},
    {5,  "关闭某一路",     kFree, "A1",  "00",  kFree, "161", "00",  "55 05 A1 00 00 A4"},
    {6,  "打开8路",        kFree, "A2",  "00",  "00",  "162", "00",  "55 05 A2 00 00 A7"},
    {7,  "关闭8路",        kFree, "A3",  "00",  "00",  "163", "00",  "55 05 A3 00 00 A6"},
    {8,  "顺序开启",       kFree, "A4",  "00",  "00",  "164", "00",  "55 05 A4 00 00 A1"},
    {9,  "逆序关闭",       kFree, "A5",  "00",  "00",  "165", "00",  "55 05 A5 00 00 A0"},
    {10, "非级联保存",     kFree, "A6",  "05",  "00",  "166", "5",   "55 05 A6 05 00 A6"},
    {11, "级联保存",       kFree, "A6",  "02",  "00",  "166", "2",   "55 05 A6 02 00 A1"},
    {12, "级联/非级联开关", kFree, "A6",  "07",  "00",  "166", "7",   "55 05 A6 07 00 A4"},
    {13, "状态查询",       kFree, "A8",  "00",  "00",  "168", "00",  "55 05 A8 00 00 AD"},
    {14, "机器查询",       kFree, "A9",  "00",  "00",  "169", "00",  "55 05 A9 00 00 AC"},
    {15, "锁定",           kFree, "AE",  "AA",  "00",  "174", "170", "55 05 AE AA 00 01"},
    {16, "非锁定",         kFree, "AE",  "55",  "00",  "174", "85",  "55 05 AE 55 00 FE"},
    {17, "所有机器开启",   "00",  "AC",  "00",  "00",  "172", "00",  "55 00 AC 00 00 AC"},
    {18, "所有机器关闭",   "00",  "AD",  "00",  "00",  "173", "00",  "55 00 AD 00 00 AD"},
};
// clang-format on

class CatalogueTest : public ::testing::Test {
protected:
    void SetUp() override { logic.Start(); }

    void expectField(Field field, const char* expected, const std::string& where) {
        EXPECT_EQ(fields.isEnabled(field), expected == kFree) << where;
        EXPECT_EQ(fields.text(field), expected == kFree ? "" : expected) << where;
    }

    RecordFields fields;
    CommandLogic logic{fields};
};

TEST_F(CatalogueTest, StartShowsTheFirstTypeAndItsCommand) {
    EXPECT_EQ(fields.selectedType(), 0);
    for (Field f : {Field::Edit2, Field::Edit3, Field::Edit4, Field::Edit5}) {
        expectField(f, kFree, "start");
    }
    EXPECT_EQ(fields.text(Field::Edit1), "55 00 00 00 00 00");
    EXPECT_EQ(
        fields.text(Field::Label12),
        "格式：起始(0x55)+地址+模式+数据2位+校验(地址\"异或\"模式\"异或\"数据1\"异或\"数据2)");
    EXPECT_FALSE(fields.isDelayTableVisible());
    EXPECT_TRUE(fields.hexInput());
}

TEST_F(CatalogueTest, EveryTypeSetsItsFieldsAndBuildsItsCommand) {
    ASSERT_EQ(std::size(kTypeCases), kCommandTypes.size());
    for (const TypeCase& c : kTypeCases) {
        const std::string where = std::string("type ") + std::to_string(c.index) + ' ' + c.item;
        EXPECT_EQ(kCommandTypes[static_cast<std::size_t>(c.index)].item, c.item);
        fields.userSelectType(c.index);
        expectField(Field::Edit2, c.address, where);
        expectField(Field::Edit5, c.mode, where);
        expectField(Field::Edit3, c.data1, where);
        expectField(Field::Edit4, c.data2, where);
        EXPECT_EQ(fields.isDelayTableVisible(), c.index == kIntervalType) << where;
        fields.userEnter(Field::Edit2, "05");
        EXPECT_EQ(fields.text(Field::Edit1), c.command) << where;
    }
}

TEST_F(CatalogueTest, FixedBytesFollowTheDecimalInputRadix) {
    fields.userSelectType(1);  // so that picking type 0 below applies it afresh
    fields.userClick(Box::CheckBox1);
    for (const TypeCase& c : kTypeCases) {
        const std::string where = std::string("decimal type ") + std::to_string(c.index);
        fields.userSelectType(c.index);
        expectField(Field::Edit5, c.decimalMode, where);
        expectField(Field::Edit3, c.decimalData1, where);
    }
}

// Every item, layout and remark text whole, against the model's own statement of them, in both
// input radices (the remarks name hex values that must not follow the radix).
TEST_F(CatalogueTest, EveryTypeShowsItsExactTexts) {
    for (const bool hex : {true, false}) {
        if (fields.hexInput() != hex) {
            fields.userClick(Box::CheckBox1);
        }
        for (int i = 0; i < kCommandTypeCount; ++i) {
            const auto at = static_cast<std::size_t>(i);
            const std::string where = "type " + std::to_string(i) + (hex ? " hex" : " decimal");
            EXPECT_EQ(kCommandTypes[at].item, model::kItems[at]) << where;
            fields.userSelectType(i);
            EXPECT_EQ(fields.text(Field::Label11), model::kLayouts[at]) << where;
            EXPECT_EQ(fields.text(Field::Label8), model::kRemarks[at]) << where;
            EXPECT_EQ(fields.text(Field::Label12), model::kFrameFormat) << where;
        }
    }
}

TEST_F(CatalogueTest, QueryRemarksNameTheReplyStartInHexInEitherRadix) {
    for (const bool hex : {true, false}) {
        if (fields.hexInput() != hex) {
            fields.userClick(Box::CheckBox1);
        }
        fields.userSelectType(13);
        EXPECT_EQ(fields.text(Field::Label8)
                      .rfind("备注：机器状态查询:返回57+id+0xb0+D1+D2+D3+校验位;", 0),
                  0u);
        fields.userSelectType(14);
        EXPECT_NE(
            fields.text(Field::Label8).find("如果存在,返回0x56+id+0xa7+9位开启时间间隔\n  (最高位"),
            std::string::npos);
    }
}

TEST_F(CatalogueTest, Type13WithAddress05) {
    fields.userSelectType(13);
    fields.userEnter(Field::Edit2, "05");
    EXPECT_EQ(fields.text(Field::Edit1), "55 05 A8 00 00 AD");
}

TEST_F(CatalogueTest, Type15InDecimal) {
    fields.userClick(Box::CheckBox1);
    fields.userSelectType(15);
    fields.userEnter(Field::Edit2, "18");
    EXPECT_EQ(fields.text(Field::Edit5), "174");
    EXPECT_EQ(fields.text(Field::Edit3), "170");
    EXPECT_EQ(fields.text(Field::Edit1), "55 12 AE AA 00 16");
}

TEST_F(CatalogueTest, FreeTextInTheSelectorHidesTheDelayTableAndNothingElse) {
    fields.userSelectType(kIntervalType);
    fields.userEnter(Field::Edit2, "05");
    const std::string command = fields.text(Field::Edit1);
    const std::string remark = fields.text(Field::Label8);
    fields.userTypeIntoSelector("间隔");
    EXPECT_FALSE(fields.isDelayTableVisible());
    EXPECT_EQ(fields.text(Field::Edit1), command);
    EXPECT_EQ(fields.text(Field::Label8), remark);
    EXPECT_EQ(fields.text(Field::Edit2), "05");
    EXPECT_EQ(fields.text(Field::Edit3), "-");
    // Nothing is built while no type is selected.
    fields.userEnter(Field::Edit2, "06");
    EXPECT_EQ(fields.text(Field::Edit1), command);
}

// Picking the selected item again changes neither text nor selection: nothing runs, and what the
// user typed stays.
TEST_F(CatalogueTest, PickingTheSelectedTypeAgainKeepsTheEntries) {
    fields.userSelectType(4);
    fields.userEnter(Field::Edit2, "01");
    fields.userEnter(Field::Edit4, "03");
    fields.userSelectType(4);
    EXPECT_EQ(fields.text(Field::Edit2), "01");
    EXPECT_EQ(fields.text(Field::Edit4), "03");
    EXPECT_EQ(fields.text(Field::Edit1), "55 01 A0 00 03 A2");
    // After free text no item is selected, so picking the old one applies it afresh.
    fields.userTypeIntoSelector("x");
    fields.userSelectType(4);
    EXPECT_EQ(fields.text(Field::Edit2), "");
    EXPECT_EQ(fields.text(Field::Edit1), "55 00 A0 00 00 A0");
}

// An item's exact name typed into the selector is free text like any other.
TEST_F(CatalogueTest, TypingAnItemsNameSelectsNothing) {
    fields.userSelectType(kIntervalType);
    const std::string command = fields.text(Field::Edit1);
    fields.userTypeIntoSelector("锁定");
    EXPECT_EQ(fields.selectedType(), -1);
    EXPECT_FALSE(fields.isDelayTableVisible());
    EXPECT_EQ(fields.text(Field::Edit5), "A7");
    EXPECT_EQ(fields.text(Field::Label11), model::kLayouts[kIntervalType]);
    EXPECT_EQ(fields.text(Field::Edit1), command);
}

TEST_F(CatalogueTest, DelayEntriesAreKeptWhileAnotherTypeIsSelected) {
    fields.userSelectType(kIntervalType);
    fields.userEnter(DelayEdit({1, 2}), "40");
    fields.userClick(MinuteBox({0, 5}));
    fields.userSelectType(4);
    EXPECT_FALSE(fields.isDelayTableVisible());
    fields.userSelectType(kIntervalType);
    EXPECT_TRUE(fields.isDelayTableVisible());
    EXPECT_EQ(fields.text(DelayEdit({1, 2})), "40");
    EXPECT_TRUE(fields.isChecked(MinuteBox({0, 5})));
    EXPECT_EQ(fields.text(Field::Edit1),
              "56 00 A7 01 01 01 01 01 81 01 01 01 01 01 40 01 01 01 01 01 01 66");
}

TEST_F(CatalogueTest, EachNestedRebuildOfTheIntervalTypeReportsABadDelay) {
    fields.userClick(Box::CheckBox1);  // decimal
    fields.userSelectType(kIntervalType);
    fields.userEnter(DelayEdit({1, 8}), "121");
    fields.userSelectType(0);
    const std::string command = fields.text(Field::Edit1);
    const std::size_t before = fields.messages().size();

    fields.userSelectType(kIntervalType);
    // Address stays empty (no notification); data 1, data 2 and mode each change and rebuild,
    // then the selection builds once more.
    EXPECT_EQ(fields.messages().size() - before, 4u);
    EXPECT_EQ(fields.text(Field::Edit1), command);
}

}  // namespace
}  // namespace cmdlookup
