// The window as a user meets it: real widgets, real key and mouse events.
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QtTest>

#include "catalogue/command_types.h"
#include "cli/qt_texts.h"
#include "fuzz/reference_model.h"
#include "tests/support/message_catcher.h"
#include "window/main/tform1.h"

using namespace cmdlookup;

// Qt Test calls init before and cleanup after every test function, and for every row of a function
// with data, so no test sees the texts or type another one left.
class WindowTest : public QObject {
    Q_OBJECT

private:
    // Holds a window only between init and cleanup; a test may also destroy it early, as the last
    // one does.
    std::unique_ptr<TForm1> form;

    QLineEdit* edit(Field f) const { return form->lineEdit(f); }
    QString command() const { return edit(Field::Edit1)->text(); }

    // Replaces the whole text, but key by key, so the logic also sees every partial text: "03"
    // passes through "0". Use keyClicks on the field directly to add to what is there.
    void typeInto(Field f, const QString& text) {
        QLineEdit* e = edit(f);
        e->setFocus();
        e->selectAll();
        QTest::keyClicks(e, text);
    }

    // Walks from the combo box's current item one key at a time, so types on the way are selected
    // too and leave their effects: 0 to 4 is four presses of Down through 1, 2 and 3. Choosing the
    // current item sends no key.
    void chooseType(int index) {
        QComboBox* combo = form->typeSelector();
        combo->setFocus();
        const int steps = index - combo->currentIndex();
        for (int i = 0; i < std::abs(steps); ++i) {
            QTest::keyClick(combo, steps > 0 ? Qt::Key_Down : Qt::Key_Up);
        }
    }

    // Toggles the radix instead of setting it, so callers must know the current state. Each test
    // starts in hexadecimal.
    void clickHexInput() {
        QCheckBox* box = form->checkBox(Box::CheckBox1);
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
    }

private slots:
    // As the program does, before any window.
    void initTestCase() { QVERIFY2(LoadQtTexts(), "Qt's Chinese translation (qtbase_zh_CN.qm)"); }

    void init() {
        form = std::make_unique<TForm1>();
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    }

    void cleanup() { form.reset(); }

    void startsWithTheFirstTypeInHexMode() {
        QCOMPARE(form->windowTitle(), QString("指令查询"));
        QCOMPARE(form->typeSelector()->currentText(), QString("任意设置"));
        QCOMPARE(form->typeSelector()->count(), kCommandTypeCount);
        for (Field f : {Field::Edit2, Field::Edit3, Field::Edit4, Field::Edit5}) {
            QVERIFY(edit(f)->isEnabled());
            QVERIFY(edit(f)->text().isEmpty());
        }
        QVERIFY(form->checkBox(Box::CheckBox1)->isChecked());
        QVERIFY(!form->isDelayTableVisible());
        // Every delay starts as 1 with its minute box clear, so the interval type has a valid
        // command before anything is typed.
        ForEachDelay([&](DelayIndex d) {
            QCOMPARE(edit(DelayEdit(d))->text(), QString("1"));
            QVERIFY(!form->checkBox(MinuteBox(d))->isChecked());
        });
        // The bytes are 55, Edit2, Edit5, Edit3, Edit4 and a check byte, the exclusive or of the
        // four between. Empty entries count as 00.
        QCOMPARE(command(), QString("55 00 00 00 00 00"));
        const auto panels = form->statusBar1()->findChildren<QLabel*>();
        // Looks through all labels in the status bar, so the version text may stand in any panel.
        QVERIFY(std::any_of(panels.begin(), panels.end(),
                            [](QLabel* l) { return l->text() == "版本：V0.1"; }));
    }

    void typingRebuildsTheCommandAtOnce() {
        chooseType(4);
        QCOMPARE(form->selectedType(), 4);
        QCOMPARE(edit(Field::Edit5)->text(), QString("A0"));
        QVERIFY(!edit(Field::Edit3)->isEnabled());
        typeInto(Field::Edit2, "01");
        // 01 xor A0 is A1; the leading 55 takes no part. With 03 in Edit4 below, the check byte
        // becomes A1 xor 03, which is A2.
        QCOMPARE(command(), QString("55 01 A0 00 00 A1"));
        typeInto(Field::Edit4, "03");
        QCOMPARE(command(), QString("55 01 A0 00 03 A2"));
    }

    void typingIsLimitedButProgramTextsStayWhole() {
        typeInto(Field::Edit2, "12345");
        // Edit2 takes three characters; the delay entries below take four.
        QCOMPARE(edit(Field::Edit2)->text(), QString("123"));
        chooseType(kIntervalType);
        MessageCatcher catcher;  // 123 and 1234 are out of range
        typeInto(DelayEdit({0, 1}), "123456");
        QCOMPARE(edit(DelayEdit({0, 1}))->text(), QString("1234"));

        chooseType(0);
        // To decimal first, so that the minus sign is typed as part of a decimal number; the
        // second click converts it.
        clickHexInput();
        typeInto(Field::Edit2, "-99");
        clickHexInput();
        // The switch shows -99 as a 32-bit two's complement value, eight characters in a field
        // where typing stops at three. The command takes only the low byte, 9D.
        QCOMPARE(edit(Field::Edit2)->text(), QString("FFFFFF9D"));
        QCOMPARE(command(), QString("55 9D 00 00 00 9D"));
        // Typing cannot make the long text longer, wherever the cursor stands.
        QLineEdit* address = edit(Field::Edit2);
        address->setFocus();
        QTest::keyClick(address, Qt::Key_End);
        QTest::keyClicks(address, "12");
        QTest::keyClick(address, Qt::Key_Home);
        QTest::keyClick(address, Qt::Key_1);
        QCOMPARE(address->text(), QString("FFFFFF9D"));
        // Replacing a character and deleting stay allowed.
        address->setSelection(6, 1);
        QTest::keyClick(address, Qt::Key_0);
        QCOMPARE(address->text(), QString("FFFFFF0D"));
        QCOMPARE(command(), QString("55 0D 00 00 00 0D"));
        QTest::keyClick(address, Qt::Key_End);
        QTest::keyClick(address, Qt::Key_Backspace);
        QCOMPARE(address->text(), QString("FFFFFF0"));
        // Deleting made it shorter; it may not grow back.
        QTest::keyClick(address, Qt::Key_1);
        QCOMPARE(address->text(), QString("FFFFFF0"));
        // Once the text is back within the limit, the limit alone holds.
        address->selectAll();
        // The first key replaces the selection and leaves "A", which is within the limit; B and C
        // fit and D is refused.
        QTest::keyClicks(address, "ABCD");
        QCOMPARE(address->text(), QString("ABC"));
    }

    // The limit counts characters: one outside the basic plane is one, though Qt holds it as two
    // UTF-16 units.
    void lengthLimitCountsCharacters() {
        QLineEdit* data1 = edit(Field::Edit3);
        data1->setFocus();
        for (int i = 0; i < 4; ++i) {
            QTest::sendKeyEvent(QTest::Click, data1, Qt::Key_unknown, QString::fromUtf8("𝄞"), {});
        }
        // Three characters, but six UTF-16 units. A limit counted in units would have had room for
        // only one whole character.
        QCOMPARE(data1->text(), QString::fromUtf8("𝄞𝄞𝄞"));
    }

    void keyboardChoosesTypesAndFreeTextSelectsNone() {
        chooseType(kIntervalType);
        QVERIFY(form->isDelayTableVisible());
        // 22 bytes of two digits with single spaces between them: 22 * 3 - 1 = 65.
        QCOMPARE(command().size(), 65);
        chooseType(13);
        QVERIFY(!form->isDelayTableVisible());
        QVERIFY(form->text(Field::Label8).starts_with("备注：机器状态查询:返回57"));

        QLineEdit* selectorText = form->typeSelector()->lineEdit();
        selectorText->selectAll();
        QTest::keyClicks(selectorText, "abc");
        // No type is selected now, yet the command still carries A8 from type 13, because free
        // text rebuilds nothing.
        QCOMPARE(form->selectedType(), -1);
        QCOMPARE(command(), QString("55 00 A8 00 00 A8"));
        // Arrow keys pick a type again from there.
        QTest::keyClick(form->typeSelector(), Qt::Key_Down);
        // Down goes on from 13, the item picked last, rather than from the top of the list, though
        // selectedType was -1.
        QCOMPARE(form->selectedType(), 14);
        QCOMPARE(edit(Field::Edit5)->text(), QString("A9"));
    }

    void clickSwitchesTheRadix() {
        chooseType(4);
        typeInto(Field::Edit2, "0A");
        typeInto(Field::Edit4, "03");
        clickHexInput();
        QVERIFY(!form->checkBox(Box::CheckBox1)->isChecked());
        // The entries are rewritten in decimal: 0A becomes 10 and the fixed A0 becomes 160. The
        // command stays in hexadecimal with the same bytes, and its check byte is 0A xor A0 xor 03
        // = A9.
        QCOMPARE(edit(Field::Edit2)->text(), QString("10"));
        QCOMPARE(edit(Field::Edit5)->text(), QString("160"));
        QCOMPARE(command(), QString("55 0A A0 00 03 A9"));
    }

    void badDelayShowsAMessageAndKeepsTheCommand() {
        chooseType(kIntervalType);
        MessageCatcher catcher;
        typeInto(DelayEdit({1, 0}), "7");
        const QString before = command();
        // Each byte takes three characters, so byte n starts at 3 * n. Byte 12 is the first delay
        // of the second group: three leading bytes, then the nine of the first group.
        QCOMPARE(before.mid(3 * 12, 2), QString("07"));
        // Sent without typeInto, which would select the 7 and replace it; here the entry has to
        // become 79.
        QTest::keyClicks(edit(DelayEdit({1, 0})), "9");
        // The whole list is compared, so a second message or one for the valid 7 would fail as
        // well.
        QCOMPARE(catcher.texts, QStringList{"请输入正确的值,范围为1秒-60分钟,且应为数值1的倍数"});
        QCOMPARE(catcher.captions, QStringList{"错误"});
        QCOMPARE(catcher.buttons, 1);
        // A refused delay leaves the last good command standing while the entry keeps what was
        // typed.
        QCOMPARE(command(), before);
        QCOMPARE(edit(DelayEdit({1, 0}))->text(), QString("79"));
    }

    void minuteBoxRebuilds() {
        chooseType(kIntervalType);
        QCheckBox* minutes = form->checkBox(MinuteBox({0, 0}));
        QTest::mouseClick(minutes, Qt::LeftButton, {}, QPoint(8, minutes->height() / 2));
        // Byte 3 is the first delay. It was 01 for one second; ticking minutes sets its top bit,
        // giving 81.
        QCOMPARE(command().mid(9, 2), QString("81"));
    }

    void commandCopiesToTheClipboard() {
        typeInto(Field::Edit2, "7");
        QLineEdit* e = edit(Field::Edit1);
        e->setFocus();
        QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(e, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("55 07 00 00 00 07"));
    }

    // The exit button and Esc close the window, and closing the last window ends the event loop,
    // so the program ends; a window that were only hidden would leave it running.
    void exitEndsTheProgram_data() {
        QTest::addColumn<bool>("escape");
        QTest::newRow("exit button") << false;
        QTest::newRow("Esc") << true;
    }

    void exitEndsTheProgram() {
        QFETCH(bool, escape);
        // exec blocks, so the action is queued beforehand and runs once the event loop has
        // started.
        QTimer::singleShot(0, form.get(), [this, escape] {
            if (escape) {
                edit(Field::Edit2)->setFocus();
                // The key goes to an entry, not to the window, so Esc has to work from wherever
                // the focus is.
                QTest::keyClick(edit(Field::Edit2), Qt::Key_Escape);
            } else {
                QTest::mouseClick(form->exitButton(), Qt::LeftButton);
            }
        });
        // If the window fails to end the loop, this ends it after five seconds with code 2, so the
        // comparison below fails instead of the test hanging.
        QTimer::singleShot(5000, qApp, [] { QCoreApplication::exit(2); });
        QCOMPARE(QCoreApplication::exec(), 0);
        QVERIFY(!form->isVisible());
    }

    // Tab walks the fields in their designed order and comes round again; with the interval type
    // shown it passes through the delay table, entry by entry, before the exit button. The button
    // that opens the device window sits left of the exit button and comes just before it.
    void tabFollowsTheDesignedOrder() {
        QApplication::setActiveWindow(form.get());
        // The selector stands at both ends, so the last Tab checks that the walk comes round.
        QList<QWidget*> order = {form->typeSelector(), edit(Field::Edit2),
                                 edit(Field::Edit5),   edit(Field::Edit3),
                                 edit(Field::Edit4),   form->checkBox(Box::CheckBox1),
                                 edit(Field::Edit1),   form->deviceButton(),
                                 form->exitButton(),   form->typeSelector()};
        auto walk = [](const QList<QWidget*>& widgets) {
            widgets.front()->setFocus();
            for (qsizetype i = 1; i < widgets.size(); ++i) {
                // The key goes to whatever has the focus, so the first wrong stop is reported at
                // its own step.
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                QCOMPARE(QApplication::focusWidget(), widgets[i]);
            }
        };
        walk(order);
        // A failed QCOMPARE inside the lambda returns only from the lambda; without this check the
        // test would go on to the second walk.
        if (QTest::currentTestFailed()) {
            return;
        }
        chooseType(kIntervalType);
        // Starts at Edit1, as the part of the walk before it was covered above. Each delay adds
        // two stops, its entry and then its minute box, in the order ForEachDelay visits them.
        QList<QWidget*> withDelays = {edit(Field::Edit1)};
        ForEachDelay([&](DelayIndex d) {
            withDelays << edit(DelayEdit(d)) << form->checkBox(MinuteBox(d));
        });
        withDelays << form->deviceButton() << form->exitButton();
        walk(withDelays);
    }

    void delayTableCaptionsNameTheirEntries() {
        QCOMPARE(form->delayTable()->title(), QString("延时设置"));
        QCOMPARE(form->delayGroup(0)->title(), QString("开机延时"));
        QCOMPARE(form->delayGroup(1)->title(), QString("关机延时"));
        const QStringList captions = {
            "LCD:", "CH1:", "CH2:", "CH3:", "CH4:", "CH5:", "CH6:", "CH7:", "CH8:"};
        ForEachDelay([&](DelayIndex d) {
            QLabel* label = form->delayLabel(d);
            QLineEdit* entry = edit(DelayEdit(d));
            QCOMPARE(label->text(), captions[d.c]);
            // Geometry is relative to the parent, so the positions below can be compared only
            // because the label and the entry share the same group box.
            QCOMPARE(label->parentWidget(), form->delayGroup(d.g));
            QCOMPARE(entry->parentWidget(), form->delayGroup(d.g));
            QCOMPARE(form->checkBox(MinuteBox(d))->text(), QString("分"));
            // The caption stands just left of its own entry, on the same row.
            QVERIFY(label->geometry().right() < entry->x());
            QVERIFY(entry->x() - label->geometry().right() < 20);
            QVERIFY(std::abs(label->geometry().center().y() - entry->geometry().center().y()) < 5);
        });
    }

    // Text typed into the real selector, free or spelling an item, selects nothing: only the delay
    // table is hidden, and leaving the selector or pressing Enter picks nothing either.
    void typedSelectorTextSelectsNothing_data() {
        QTest::addColumn<QString>("typed");
        QTest::newRow("free text") << QString("abc");
        QTest::newRow("an item's name") << QString("锁定");
    }

    void typedSelectorTextSelectsNothing() {
        QFETCH(QString, typed);
        chooseType(kIntervalType);
        typeInto(Field::Edit2, "05");
        // Taken with the interval type selected and an address typed, so that a rebuild or reset
        // caused by the typed text would show.
        const QString before = command();
        const std::string layout = form->text(Field::Label11);
        QVERIFY(form->isDelayTableVisible());

        QComboBox* combo = form->typeSelector();
        combo->setFocus();
        combo->lineEdit()->selectAll();
        // One QChar per key is enough here, as both sample texts lie in the basic plane.
        for (const QChar ch : typed) {
            QTest::sendKeyEvent(QTest::Click, combo, Qt::Key_unknown, QString(ch), {});
        }
        QCOMPARE(combo->currentText(), typed);
        QTest::keyClick(combo, Qt::Key_Return);
        QTest::keyClick(combo, Qt::Key_Tab);
        // Confirms that Tab really left the selector, so the checks below also cover what leaving
        // it does.
        QVERIFY(!combo->hasFocus());

        QCOMPARE(form->selectedType(), -1);
        QVERIFY(!form->isDelayTableVisible());
        QCOMPARE(command(), before);
        // A7 and the "-" are what the interval type put there; they stay although no type is
        // selected any more.
        QCOMPARE(edit(Field::Edit5)->text(), QString("A7"));
        QCOMPARE(edit(Field::Edit3)->text(), QString("-"));
        QCOMPARE(form->text(Field::Label11), layout);
    }

    void itemsAreTheCommandTypes() {
        QComboBox* combo = form->typeSelector();
        QCOMPARE(combo->count(), kCommandTypeCount);
        for (int i = 0; i < kCommandTypeCount; ++i) {
            // The position in the list is the type number used throughout, so the order matters as
            // much as the texts.
            QCOMPARE(combo->itemText(i),
                     QString::fromUtf8(model::kItems[static_cast<std::size_t>(i)]));
        }
    }

    // What Qt itself shows: a field's context menu and a message box's buttons.
    void qtsOwnTextsAreChinese() {
        // createStandardContextMenu hands its menu over to the caller, who must delete it.
        const std::unique_ptr<QMenu> menu(edit(Field::Edit2)->createStandardContextMenu());
        QStringList actions;
        for (const QAction* action : menu->actions()) {
            actions << action->text().section(u'\t', 0, 0);  // without the shortcut
        }
        for (const char* text : {"撤消(&U)", "剪切(&T)", "复制(&C)", "粘贴(&P)", "全选"}) {
            QVERIFY2(actions.contains(text), qPrintable(actions.join(' ')));
        }
        // The box is never shown; its buttons and their texts exist as soon as it is built.
        QMessageBox box(QMessageBox::Question, "", "", QMessageBox::Ok | QMessageBox::Cancel);
        QCOMPARE(box.button(QMessageBox::Ok)->text(), QString("确定"));
        QCOMPARE(box.button(QMessageBox::Cancel)->text(), QString("取消"));
    }

    void windowCannotBeMaximized() {
        QVERIFY(!(form->windowFlags() & Qt::WindowMaximizeButtonHint));
        // Checked as well, so that dropping all the title bar buttons wouldn't pass.
        QVERIFY(form->windowFlags() & Qt::WindowMinimizeButtonHint);
    }

    void delayControlsAreFreedWithTheWindow() {
        // A QPointer turns null when its object is destroyed, so it can still be asked after the
        // reset, when a plain pointer would dangle. This is the last entry of the second group.
        QPointer<QLineEdit> delay = edit(DelayEdit({1, 8}));
        QPointer<QCheckBox> minutes = form->checkBox(MinuteBox({1, 8}));
        // Destroys the window within the test; the reset in cleanup then finds nothing to do.
        form.reset();
        QVERIFY(delay.isNull());
        QVERIFY(minutes.isNull());
    }
};

QTEST_MAIN(WindowTest)
#include "window_test.moc"
