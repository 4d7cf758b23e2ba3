// One table of user action sequences run twice: through the plain-record fields that the other
// tests, the benchmarks and the fuzzers drive, and through the real window under the offscreen
// platform with real key and mouse events. After every action both must show the same selected
// type, texts, labels, enabled states, check marks, delay table, messages and command.
//
// Three cases are decided once for both sides:
// - picking the type already selected changes neither text nor selection, so nothing runs and
//   what the user typed stays;
// - text typed into the selector selects no item, even an item's exact name, until one is picked
//   from the list or with the arrow keys; leaving the selector or pressing Enter picks nothing;
// - length limits count characters (code points): one outside the basic plane counts once.
#include <QAbstractItemView>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QtTest>
#include <string>
#include <vector>

#include "catalogue/command_logic.h"
#include "catalogue/command_types.h"
#include "command/record_fields.h"
#include "tests/support/message_catcher.h"
#include "window/main/tform1.h"

using namespace cmdlookup;

namespace {

// Which members count depends on kind: field for Type, Delete and Paste, box for Click, number for
// Pick and Delete, text for SelectorText, Type and Paste. The functions below fill the others with
// placeholders. They fill by position, so a member moved or inserted here needs every one of them
// changed.
struct Step {
    enum Kind { Pick, SelectorText, Type, Delete, Paste, Click };
    Kind kind;
    Field field = Field::Edit1;
    Box box = Box::CheckBox1;
    int number = 0;  // the item picked, or how many characters are deleted
    std::string text;
};

Step Pick(int item) {
    return {Step::Pick, Field::ComboBox1, Box::CheckBox1, item, {}};
}
// The new text takes the place of what the selector shows; it isn't appended, because the window
// side selects everything before typing.
Step Selector(std::string text) {
    return {Step::SelectorText, Field::ComboBox1, Box::CheckBox1, 0, std::move(text)};
}
// Typed key by key at the end of the field.
Step Type(Field field, std::string text) {
    return {Step::Type, field, Box::CheckBox1, 0, std::move(text)};
}
// Backspace at the end of the field.
Step Delete(Field field, int count) {
    return {Step::Delete, field, Box::CheckBox1, count, {}};
}
// Pasted over the whole text of the field.
Step Paste(Field field, std::string text) {
    return {Step::Paste, field, Box::CheckBox1, 0, std::move(text)};
}
Step Click(Box box) {
    return {Step::Click, Field::Edit1, box, 0, {}};
}

// Checked means hexadecimal, the state both sides start in, so an odd number of clicks leaves a
// session in decimal.
constexpr Box kRadix = Box::CheckBox1;
constexpr int kLock = 15;

// The steps run in order on one fresh window and one fresh record, so each builds on the texts,
// type and radix the earlier ones left. The name labels the row in the test output.
struct Session {
    const char* name;
    std::vector<Step> steps;
};

// clang-format off
const std::vector<Session> kSessions = {
    {"typing rebuilds; picking the selected type again keeps the entries",
     {Pick(4), Type(Field::Edit2, "01"), Type(Field::Edit4, "03"), Pick(4), Delete(Field::Edit4, 1),
      Pick(5), Type(Field::Edit2, "7"), Pick(5), Pick(0), Pick(0), Type(Field::Edit5, "A0"),
      Type(Field::Edit1, "zz")}},
    {"every type in turn, in both radices",
     {Pick(1), Pick(2), Pick(3), Pick(6), Pick(7), Pick(8), Pick(9), Pick(10), Pick(11), Pick(12),
      Pick(13), Pick(14), Pick(kLock), Pick(16), Pick(17), Pick(18), Click(kRadix), Pick(17),
      Pick(kLock), Pick(10), Pick(3), Pick(1), Pick(0), Type(Field::Edit2, "300")}},
    {"free text and item names in the selector",
     {Pick(3), Type(Field::Edit2, "05"), Selector("锁定"), Type(Field::Edit2, "6"),
      Selector("abc"), Pick(kLock), Selector("间隔时间设置"), Pick(3), Pick(3),
      Selector("x"), Pick(3), Type(DelayEdit({0, 0}), "2")}},
    {"fixed fields take no input",
     {Pick(kLock), Type(Field::Edit3, "1"), Type(Field::Edit5, "2"), Paste(Field::Edit3, "7"),
      Type(Field::Edit2, "10"), Pick(17), Type(Field::Edit2, "1")}},
    {"the radix switch with the interval type",
     {Pick(3), Type(DelayEdit({0, 1}), "78"), Click(MinuteBox({0, 1})), Type(Field::Edit2, "0A"),
      Click(kRadix), Type(DelayEdit({1, 0}), "0"), Click(kRadix), Pick(4), Type(Field::Edit4, "3"),
      Click(kRadix), Pick(3), Click(kRadix)}},
    {"a negative decimal entry left long by the switch",
     {Click(kRadix), Type(Field::Edit2, "-99"), Click(kRadix), Type(Field::Edit2, "1"),
      Paste(Field::Edit2, "FFFFFF9D1"), Paste(Field::Edit2, "FFFFFF0D"), Delete(Field::Edit2, 1),
      Type(Field::Edit2, "D"), Paste(Field::Edit2, "12"), Type(Field::Edit2, "34"),
      Click(kRadix), Type(Field::Edit3, "-5"), Click(kRadix), Click(kRadix)}},
    {"odd characters pasted and typed",
     {Paste(Field::Edit2, std::string("\0\x01", 2)), Paste(Field::Edit3, "𝄞𝄞𝄞"),
      Type(Field::Edit3, "1"), Delete(Field::Edit3, 1), Type(Field::Edit3, "𝄞"),
      Paste(Field::Edit4, "é1"), Paste(Field::Edit5, "\t7"), Paste(Field::Edit2, "12345"),
      Paste(Field::Edit2, "一二三"), Type(Field::Edit5, "一"), Paste(Field::Edit5, "\x7f"),
      Paste(Field::Edit4, ""), Paste(Field::Edit2, "0x1F"), Click(kRadix),
      Paste(Field::Edit2, " 12"), Click(kRadix)}},
    {"bad delays show their message in either radix",
     {Pick(3), Type(DelayEdit({1, 0}), "79"), Delete(DelayEdit({1, 0}), 1),
      Type(DelayEdit({1, 8}), "FFFF"), Paste(DelayEdit({1, 8}), "12345"), Delete(DelayEdit({1, 8}), 4),
      Click(kRadix), Type(DelayEdit({0, 3}), "121"), Delete(DelayEdit({0, 3}), 3),
      Paste(DelayEdit({0, 4}), "1.5"), Pick(4), Pick(3), Paste(DelayEdit({0, 4}), "120"),
      Paste(DelayEdit({0, 3}), "0"), Click(kRadix)}},
    {"minute boxes only while the delay table is shown",
     {Click(MinuteBox({0, 0})), Type(DelayEdit({0, 0}), "5"), Pick(3), Click(MinuteBox({0, 0})),
      Click(MinuteBox({1, 8})), Pick(4), Click(MinuteBox({1, 8})), Pick(3), Click(MinuteBox({1, 8})),
      Selector("a"), Click(MinuteBox({0, 0}))}},
};
// clang-format on

std::vector<std::string> CodePoints(const std::string& text) {
    std::vector<std::string> points;
    for (char ch : text) {
        // A UTF-8 byte of the form 10xxxxxx continues the character before it; any other byte
        // starts a new one. "é1" is C3 A9 31: C3 starts an entry, A9 joins it, 31 starts the next,
        // giving "é" and "1". The empty check keeps back() off an empty list when the text begins
        // with a continuation byte.
        if ((static_cast<unsigned char>(ch) & 0xC0) == 0x80 && !points.empty()) {
            points.back() += ch;
        } else {
            // One entry holding exactly this byte, so a zero byte is kept as a character too.
            points.emplace_back(1, ch);
        }
    }
    return points;
}

// Unlike ApplyToWindow, this passes on every step without asking whether the control can be
// reached. Refusing input to a disabled or hidden one is left to the record's own user calls, and
// the comparison shows whether they do.
void ApplyToRecords(RecordFields& fields, const Step& step) {
    switch (step.kind) {
        case Step::Pick:
            fields.userSelectType(step.number);
            break;
        case Step::SelectorText:
            fields.userTypeIntoSelector(step.text);
            break;
        case Step::Type:
            for (const std::string& point : CodePoints(step.text)) {
                // The text is read again for each character, so one that was refused isn't carried
                // into the next call. Typing "78" after "1" enters "17" and then "178", and the
                // logic sees both, as it does with real keys.
                fields.userEnter(step.field, fields.text(step.field) + point);
            }
            break;
        case Step::Delete:
            for (int i = 0; i < step.number; ++i) {
                // One deletion takes one character, not one byte: "𝄞" is four bytes in UTF-8 and
                // goes in a single step, as with Backspace.
                std::vector<std::string> points = CodePoints(fields.text(step.field));
                // pop_back on an empty list is undefined. An empty field is entered as empty
                // again, which has to end in the same state as a Backspace with nothing to delete.
                if (!points.empty()) {
                    points.pop_back();
                }
                std::string shorter;
                for (const std::string& point : points) {
                    shorter += point;
                }
                fields.userEnter(step.field, shorter);
            }
            break;
        case Step::Paste:
            // One call with the whole text, so the logic never sees the partial texts that Type
            // produces.
            fields.userEnter(step.field, step.text);
            break;
        case Step::Click:
            fields.userClick(step.box);
            break;
    }
}

QString ToQt(const std::string& text) {
    // The size is passed because the text may hold zero bytes, as the pasted "\0\x01" does;
    // without it the conversion would stop at the first one.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// What a user can reach: a control on screen that takes input.
bool Reachable(const QWidget* widget) {
    // isVisible is also false while a parent is hidden, so entries inside the hidden delay table
    // count as out of reach.
    return widget->isVisible() && widget->isEnabled();
}

// One press and release per character, carrying its text. Key_unknown serves because many of these
// characters have no key of their own, and a character outside the basic plane arrives whole, with
// both UTF-16 units in one event.
void TypeKeys(QWidget* widget, const std::string& text) {
    for (const std::string& point : CodePoints(text)) {
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, ToQt(point), {});
    }
}

void ApplyToWindow(TForm1& form, const Step& step) {
    QComboBox* combo = form.typeSelector();
    switch (step.kind) {
        case Step::Pick: {
            // From the open list, with the keyboard.
            combo->setFocus();
            combo->showPopup();
            QAbstractItemView* list = combo->view();
            // This only moves the highlight; Return in the open list makes the choice. The same
            // route works for the item already selected, which sessions pick twice on purpose.
            list->setCurrentIndex(combo->model()->index(step.number, 0));
            QTest::keyClick(list, Qt::Key_Return);
            break;
        }
        case Step::SelectorText:
            combo->setFocus();
            // Selected first, so that the first key replaces the old text. The keys go to the
            // combo box, which hands them to its line edit.
            combo->lineEdit()->selectAll();
            TypeKeys(combo, step.text);
            // Enter, then leave the selector.
            QTest::keyClick(combo, Qt::Key_Return);
            QTest::keyClick(combo, Qt::Key_Tab);
            break;
        case Step::Type:
        case Step::Delete:
        case Step::Paste: {
            QLineEdit* edit = form.lineEdit(step.field);
            // Events sent straight to a widget bypass what stops a user, so a field out of reach
            // is skipped. The step then changes nothing here, and the record must not change
            // either.
            if (!Reachable(edit)) {
                break;
            }
            edit->setFocus();
            if (step.kind == Step::Paste) {
                // The text travels through the real clipboard and shortcuts, so the line edit
                // handles it as one insertion over the selected text.
                QGuiApplication::clipboard()->setText(ToQt(step.text));
                QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
                QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
                break;
            }
            // Puts the cursor after the last character, so that typing appends and Backspace takes
            // from the end, as ApplyToRecords does.
            QTest::keyClick(edit, Qt::Key_End);
            if (step.kind == Step::Type) {
                TypeKeys(edit, step.text);
            }
            // number is 0 for a Type step, so this loop runs only for Delete.
            for (int i = 0; i < step.number; ++i) {
                QTest::keyClick(edit, Qt::Key_Backspace);
            }
            break;
        }
        case Step::Click: {
            QCheckBox* box = form.checkBox(step.box);
            if (Reachable(box)) {
                // Aimed at the check mark near the left edge. The default target, the centre, can
                // miss when the widget is wider than its mark and caption, and such a click
                // toggles nothing.
                QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
            }
            break;
        }
    }
}

}  // namespace

// The window and the record are both read through WindowFields, so one function describes either
// side, and two equal lists mean equal fields.
class WindowParityTest : public QObject {
    Q_OBJECT

private:
    // Everything a user sees, as one text, from either side.
    static QStringList State(const WindowFields& fields, const QStringList& messages) {
        QStringList state;
        state << QString("selected type %1").arg(fields.selectedType());
        state << QString("delay table %1").arg(fields.isDelayTableVisible() ? "shown" : "hidden");
        for (int f = 0; f < kFieldCount; ++f) {
            const auto field = static_cast<Field>(f);
            if (field == Field::ComboBox1) {
                continue;  // what the selector shows is the toolkit's; the logic reads its index
            }
            // The quotes make blanks and empty texts visible when a difference is printed.
            state << QString("field %1: \"%2\"%3")
                         .arg(f)
                         .arg(ToQt(fields.text(field)))
                         .arg(fields.isEnabled(field) ? "" : " disabled");
        }
        for (int b = 0; b < kBoxCount; ++b) {
            state << QString("box %1 %2").arg(b).arg(fields.isChecked(static_cast<Box>(b)));
        }
        // Messages come last because their number varies; the lines before them keep the same
        // positions on both sides and can be compared by index.
        state << messages;
        return state;
    }

    // Both overloads must build the same "caption: text" form, or equal messages would count as
    // different.
    static QStringList Messages(const RecordFields& fields) {
        QStringList texts;
        for (const Message& m : fields.messages()) {
            texts << ToQt(m.caption) + ": " + ToQt(m.text);
        }
        return texts;
    }

    static QStringList Messages(const MessageCatcher& catcher) {
        QStringList texts;
        // captions and texts run in parallel: the same index belongs to the same message.
        for (qsizetype i = 0; i < catcher.texts.size(); ++i) {
            texts << catcher.captions[i] + ": " + catcher.texts[i];
        }
        return texts;
    }

private slots:
    void sameSessionSameResult_data() {
        QTest::addColumn<int>("session");
        for (std::size_t i = 0; i < kSessions.size(); ++i) {
            // The row carries only the index into kSessions; the test looks the steps up again.
            QTest::newRow(kSessions[i].name) << static_cast<int>(i);
        }
    }

    void sameSessionSameResult() {
        QFETCH(int, session);
        RecordFields records;
        CommandLogic logic(records);
        // Needed before the first comparison, which expects the record to match a newly shown
        // window before any step.
        logic.Start();

        TForm1 form;
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Keyboard focus belongs to the active window; without this, setFocus might not take
        // effect.
        QApplication::setActiveWindow(&form);
        // Collects from here to the end of the session, so each comparison covers all messages so
        // far, in order, not just those of the last step.
        MessageCatcher catcher;

        QCOMPARE(State(form, Messages(catcher)), State(records, Messages(records)));
        int n = 0;
        for (const Step& step : kSessions[static_cast<std::size_t>(session)].steps) {
            ++n;
            ApplyToRecords(records, step);
            ApplyToWindow(form, step);
            const QStringList window = State(form, Messages(catcher));
            const QStringList plain = State(records, Messages(records));
            if (window != plain) {
                // Runs to the end of the longer list, with "(none)" standing in for lines one side
                // lacks, such as an extra message. Every difference is printed here, since
                // QCOMPARE reports just the first.
                for (qsizetype i = 0; i < std::max(window.size(), plain.size()); ++i) {
                    const QString w = i < window.size() ? window[i] : "(none)";
                    const QString p = i < plain.size() ? plain[i] : "(none)";
                    if (w != p) {
                        qWarning("after step %d: window %s, records %s", n, qPrintable(w),
                                 qPrintable(p));
                    }
                }
            }
            // Returns from the test on a difference, so later steps don't run on sides that have
            // already parted.
            QCOMPARE(window, plain);
        }
    }
};

QTEST_MAIN(WindowParityTest)
#include "window_parity_test.moc"
