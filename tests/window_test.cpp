// The window as a user meets it: real widgets, real key and mouse events.
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QTimer>
#include <QtTest>

#include "catalogue/command_types.h"
#include "window/tform1.h"

using namespace cmdlookup;

namespace {

// Answers every message box the window opens, recording its caption, text and buttons.
class MessageCatcher {
public:
    MessageCatcher() {
        timer_.setInterval(0);
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] { answer(); });
        timer_.start();
    }

    QStringList texts;
    QStringList captions;
    int buttons = 0;

private:
    void answer() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr) {
            return;
        }
        texts << box->text();
        captions << box->windowTitle();
        buttons = static_cast<int>(box->buttons().size());
        box->button(QMessageBox::Ok)->click();
    }

    QTimer timer_;
};

}  // namespace

class WindowTest : public QObject {
    Q_OBJECT

private:
    // Owns the window of the running test. Widget pointers taken from it are good only until
    // cleanup(), or until a test resets it itself.
    std::unique_ptr<TForm1> form;

    QLineEdit* edit(Field f) const { return form->lineEdit(f); }
    QString command() const { return edit(Field::Edit1)->text(); }

    // Selecting everything first makes the typed text replace the old one. The keys arrive one by
    // one, so the window reacts to each intermediate text: "123456" passes through "1", "12" and
    // so on.
    void typeInto(Field f, const QString& text) {
        QLineEdit* e = edit(f);
        e->setFocus();
        e->selectAll();
        QTest::keyClicks(e, text);
    }

    // Walks there with single arrow keys, so the types in between are selected on the way and
    // leave their effects on the fields. From index 4 to 13 it sends nine Downs; for the current
    // index it sends none.
    void chooseType(int index) {
        QComboBox* combo = form->typeSelector();
        combo->setFocus();
        const int steps = index - combo->currentIndex();
        for (int i = 0; i < std::abs(steps); ++i) {
            QTest::keyClick(combo, steps > 0 ? Qt::Key_Down : Qt::Key_Up);
        }
    }

    void clickHexInput() {
        QCheckBox* box = form->checkBox(Box::CheckBox1);
        // A check box reacts only over its indicator and label, and the widget can be wider than
        // both. A point 8 pixels from the left edge hits the indicator where the centre might
        // miss.
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
    }

private slots:
    // Focus and input need a window that is really on screen, hence the wait. If the check fails
    // here, QtTest skips the test function and reports the failure.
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
        // With this type the four fields are open to typing and empty, and an empty field counts
        // as 00 in the command checked below.
        for (Field f : {Field::Edit2, Field::Edit3, Field::Edit4, Field::Edit5}) {
            QVERIFY(edit(f)->isEnabled());
            QVERIFY(edit(f)->text().isEmpty());
        }
        QVERIFY(form->checkBox(Box::CheckBox1)->isChecked());
        QVERIFY(!form->isDelayTableVisible());
        // A failed check inside the lambda leaves only that call; the failure is still recorded,
        // and the remaining entries are visited as well.
        ForEachDelay([&](DelayIndex d) {
            QCOMPARE(edit(DelayEdit(d))->text(), QString("1"));
            QVERIFY(!form->checkBox(MinuteBox(d))->isChecked());
        });
        QCOMPARE(command(), QString("55 00 00 00 00 00"));
        // The status bar offers no accessor for its panels, so the version is looked for among all
        // of its labels.
        const auto panels = form->statusBar1()->findChildren<QLabel*>();
        QVERIFY(std::any_of(panels.begin(), panels.end(),
                            [](QLabel* l) { return l->text() == "版本：V0.1"; }));
    }

    void typingRebuildsTheCommandAtOnce() {
        chooseType(4);
        QCOMPARE(form->selectedType(), 4);
        QCOMPARE(edit(Field::Edit5)->text(), QString("A0"));
        QVERIFY(!edit(Field::Edit3)->isEnabled());
        typeInto(Field::Edit2, "01");
        // Address 01 and command A0 give the check byte 01 XOR A0 = A1. Data 03 then turns it into
        // A1 XOR 03 = A2; a plain sum would give A4.
        QCOMPARE(command(), QString("55 01 A0 00 00 A1"));
        typeInto(Field::Edit4, "03");
        QCOMPARE(command(), QString("55 01 A0 00 03 A2"));
    }

    void typingIsLimitedButProgramTextsStayWhole() {
        typeInto(Field::Edit2, "12345");
        QCOMPARE(edit(Field::Edit2)->text(), QString("123"));
        chooseType(kIntervalType);
        MessageCatcher catcher;  // 123 and 1234 are out of range
        typeInto(DelayEdit({0, 1}), "123456");
        QCOMPARE(edit(DelayEdit({0, 1}))->text(), QString("1234"));

        chooseType(0);
        clickHexInput();
        typeInto(Field::Edit2, "-99");
        clickHexInput();
        QCOMPARE(edit(Field::Edit2)->text(), QString("FFFFFF9D"));
        QCOMPARE(command(), QString("55 9D 00 00 00 9D"));
        // The user may still edit the long text down to the limit.
        QTest::keyClick(edit(Field::Edit2), Qt::Key_Backspace);
        QCOMPARE(edit(Field::Edit2)->text(), QString("FFFFFF9"));
        QCOMPARE(command(), QString("55 FF 00 00 00 FF"));
    }

    void keyboardChoosesTypesAndFreeTextSelectsNone() {
        chooseType(kIntervalType);
        QVERIFY(form->isDelayTableVisible());
        // The interval command has 22 bytes: 55, address, command, 18 delays and the check byte.
        // Two digits each and 21 spaces between them make 65 characters.
        QCOMPARE(command().size(), 65);
        chooseType(13);
        QVERIFY(!form->isDelayTableVisible());
        QVERIFY(form->text(Field::Label8).starts_with("备注：机器状态查询:返回57"));

        QLineEdit* selectorText = form->typeSelector()->lineEdit();
        selectorText->selectAll();
        QTest::keyClicks(selectorText, "abc");
        // Free text makes selectedType() report -1, yet the command keeps A8 from type 13.
        QCOMPARE(form->selectedType(), -1);
        QCOMPARE(command(), QString("55 00 A8 00 00 A8"));
        // Arrow keys pick a type again from there.
        QTest::keyClick(form->typeSelector(), Qt::Key_Down);
        // One Down from the free text lands on 14, so the combo box still counts from index 13,
        // the last type chosen.
        QCOMPARE(form->selectedType(), 14);
        QCOMPARE(edit(Field::Edit5)->text(), QString("A9"));
    }

    void clickSwitchesTheRadix() {
        chooseType(4);
        typeInto(Field::Edit2, "0A");
        typeInto(Field::Edit4, "03");
        clickHexInput();
        QVERIFY(!form->checkBox(Box::CheckBox1)->isChecked());
        // The fields change their notation, 0A to 10 and A0 to 160, while the command stays in hex
        // with the same bytes: 0A XOR A0 XOR 03 = A9.
        QCOMPARE(edit(Field::Edit2)->text(), QString("10"));
        QCOMPARE(edit(Field::Edit5)->text(), QString("160"));
        QCOMPARE(command(), QString("55 0A A0 00 03 A9"));
    }

    void badDelayShowsAMessageAndKeepsTheCommand() {
        chooseType(kIntervalType);
        // The catcher must be in place before the typing that raises the message.
        MessageCatcher catcher;
        typeInto(DelayEdit({1, 0}), "7");
        const QString before = command();
        // Each byte takes three characters, and the delays begin at byte 3. The second group
        // starts nine entries later, at byte 12.
        QCOMPARE(before.mid(3 * 12, 2), QString("07"));
        QTest::keyClicks(edit(DelayEdit({1, 0})), "9");
        QCOMPARE(catcher.texts, QStringList{"请输入正确的值,范围为1秒-60分钟,且应为数值1的倍数"});
        QCOMPARE(catcher.captions, QStringList{"错误"});
        QCOMPARE(catcher.buttons, 1);
        // The rejected 79 stays in its entry for the user to correct, while the command keeps the
        // last good value, 07.
        QCOMPARE(command(), before);
        QCOMPARE(edit(DelayEdit({1, 0}))->text(), QString("79"));
    }

    void minuteBoxRebuilds() {
        chooseType(kIntervalType);
        QCheckBox* minutes = form->checkBox(MinuteBox({0, 0}));
        QTest::mouseClick(minutes, Qt::LeftButton, {}, QPoint(8, minutes->height() / 2));
        // Characters 9 and 10 are byte 3, the first delay. Ticking minutes sets its top bit, so
        // the default 1 becomes 81.
        QCOMPARE(command().mid(9, 2), QString("81"));
    }

    void commandCopiesToTheClipboard() {
        typeInto(Field::Edit2, "7");
        QLineEdit* e = edit(Field::Edit1);
        e->setFocus();
        // Selecting and copying go through the keyboard, so this also shows that the command field
        // takes focus and allows its text to be selected.
        QTest::keyClick(e, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(e, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("55 07 00 00 00 07"));
    }

    void escapeClosesTheWindow() {
        edit(Field::Edit2)->setFocus();
        QTest::keyClick(edit(Field::Edit2), Qt::Key_Escape);
        QVERIFY(!form->isVisible());
    }

    void exitButtonClosesTheWindow() {
        QTest::mouseClick(form->exitButton(), Qt::LeftButton);
        QVERIFY(!form->isVisible());
    }

    void windowCannotBeMaximized() {
        QVERIFY(!(form->windowFlags() & Qt::WindowMaximizeButtonHint));
        // Checking the minimize hint too makes sure that just the one button was taken away.
        QVERIFY(form->windowFlags() & Qt::WindowMinimizeButtonHint);
    }

    void delayControlsAreFreedWithTheWindow() {
        // A QPointer turns null when its object is destroyed. The entry {1, 8} is the last of the
        // second group, and cleanup() may reset the empty pointer again without effect.
        QPointer<QLineEdit> delay = edit(DelayEdit({1, 8}));
        QPointer<QCheckBox> minutes = form->checkBox(MinuteBox({1, 8}));
        form.reset();
        QVERIFY(delay.isNull());
        QVERIFY(minutes.isNull());
    }
};

// Supplies a main() with a QApplication, which widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(WindowTest)
#include "window_test.moc"
