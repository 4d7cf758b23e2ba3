#include "window/main/tform1.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QStatusBar>

#include "catalogue/command_types.h"
#include "command/delay_entries.h"
#include "window/device/device_window.h"
#include "window/main/copy_as_menu.h"
#include "window/main/length_validator.h"
#include "window/shared/device_texts.h"

namespace cmdlookup {

namespace {

// The designed font is MS Sans Serif, which has no Chinese glyphs and is missing off Windows.
// These families carry both scripts on Windows, macOS and Debian, in that order of preference;
// only those installed are named, since every missing family costs a fallback search whenever a
// font is resolved. They are looked up in the list of installed families, which start-up reads
// anyway: asking for each by name (QFontDatabase::hasFamily) had fontconfig resolve every missing
// one as an alias, 4 % of the instructions of start-up.
const QStringList& FontFamilies() {
    static const QStringList families = [] {
        const QStringList all = QFontDatabase::families();
        QStringList installed;
        for (const char* family :
             {"Microsoft YaHei", "PingFang SC", "Noto Sans CJK SC", "WenQuanYi Micro Hei"}) {
            if (all.contains(QLatin1String(family), Qt::CaseInsensitive)) {
                installed << family;
            }
        }
        return installed;
    }();
    return families;
}

QFont PixelFont(int pixels) {
    QFont font;
    if (!FontFamilies().isEmpty()) {
        font.setFamilies(FontFamilies());
    }
    font.setPixelSize(pixels);
    return font;
}

QFont PointFont(int points) {
    QFont font = PixelFont(16);
    font.setPointSize(points);
    return font;
}

QString ToQt(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QLabel* AddLabel(QWidget* parent, const QString& text, int pixels, QRect geometry) {
    auto* label = new QLabel(text, parent);
    label->setFont(PixelFont(pixels));
    label->setGeometry(geometry);
    label->setWordWrap(false);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

}  // namespace

TForm1::TForm1() {
    buildDesignedControls();
    FormCreate();
}

TForm1::~TForm1() {
    delete deviceWindow_;  // it works on the fields, so it goes first
    deviceWindow_ = nullptr;
    logic_.reset();
    FreeDelayControls();
}

void TForm1::buildDesignedControls() {
    setWindowTitle("指令查询");
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setFont(PixelFont(16));
    move(223, 30);
    resize(742, 682);

    auto* client = new QWidget(this);
    setCentralWidget(client);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setFixedHeight(30);
    StatusBar1->setSizeGripEnabled(false);
    StatusPanel1 = new QLabel(StatusBar1);
    StatusPanel1->setMinimumWidth(70);
    StatusBar1->addWidget(StatusPanel1);
    setStatusBar(StatusBar1);

    Button7 = new QPushButton("退出", client);
    Button7->setGeometry(629, 599, 105, 33);
    connect(Button7, &QPushButton::clicked, this, &TForm1::Button7Click);
    // The exit button is the window's cancel button: Esc presses it.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, Button7, &QPushButton::click);

    deviceButton_ = new QPushButton(device_texts::kOpenButton, client);
    deviceButton_->setGeometry(516, 599, 105, 33);
    connect(deviceButton_, &QPushButton::clicked, this, &TForm1::openDeviceWindow);

    Panel2 = new QWidget(client);
    Panel2->setGeometry(2, 8, 734, 582);

    Label12 = AddLabel(Panel2, {}, 16, {11, 28, 718, 25});
    labels_[Index(Field::Label12)] = Label12;
    AddLabel(Panel2, "类型：", 16, {11, 76, 54, 25});

    ComboBox1 = new QComboBox(Panel2);
    ComboBox1->setFont(PixelFont(16));
    ComboBox1->setGeometry(71, 73, 170, 28);
    ComboBox1->setEditable(true);
    ComboBox1->setInsertPolicy(QComboBox::NoInsert);
    ComboBox1->setCompleter(nullptr);
    ComboBox1->setMaxVisibleItems(kCommandTypeCount);
    for (const CommandType& type : kCommandTypes) {
        ComboBox1->addItem(ToQt(type.item));
    }
    connect(ComboBox1, &QComboBox::activated, this, &TForm1::onTypeActivated);
    connect(ComboBox1->lineEdit(), &QLineEdit::textEdited, this, &TForm1::onTypeEdited);
    // Typed text selects no item, even when it spells one; Qt would pick that item when the
    // editor loses focus or Enter is pressed.
    disconnect(ComboBox1->lineEdit(), &QLineEdit::editingFinished, ComboBox1, nullptr);

    Label11 = AddLabel(Panel2, {}, 13, {240, 79, 489, 25});
    Label11->setIndent(4);  // clear of the selector's arrow, which ends where the label starts
    labels_[Index(Field::Label11)] = Label11;

    AddLabel(Panel2, "本机地址：", 16, {10, 121, 95, 25});
    QLineEdit* Edit2 = addByteEdit(Field::Edit2, 101, 43);
    AddLabel(Panel2, "模式：", 16, {158, 121, 67, 25});
    QLineEdit* Edit5 = addByteEdit(Field::Edit5, 219, 45);
    AddLabel(Panel2, "数据1：", 16, {270, 121, 67, 25});
    QLineEdit* Edit3 = addByteEdit(Field::Edit3, 335, 45);
    AddLabel(Panel2, "数据2：", 16, {387, 121, 59, 25});
    QLineEdit* Edit4 = addByteEdit(Field::Edit4, 452, 50);

    CheckBox1 = new QCheckBox("16进制输入", Panel2);
    CheckBox1->setGeometry(516, 118, 130, 28);
    CheckBox1->setChecked(true);
    boxes_[Index(Box::CheckBox1)] = CheckBox1;
    connect(CheckBox1, &QCheckBox::toggled, this, [this] { runHandler(Box::CheckBox1); });

    AddLabel(Panel2, "16进制指令：", 16, {11, 169, 110, 25});
    Edit1 = new QLineEdit(Panel2);
    Edit1->setGeometry(120, 166, 596, 28);
    edits_[Index(Field::Edit1)] = Edit1;
    // Qt's own entries, and the frame in the other text forms.
    Edit1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Edit1, &QLineEdit::customContextMenuRequested, this, &TForm1::showCommandMenu);

    Label8 = AddLabel(Panel2, {}, 13, {11, 204, 705, 173});
    labels_[Index(Field::Label8)] = Label8;

    GroupBox_dly_setup = new QGroupBox("延时设置", Panel2);
    GroupBox_dly_setup->setGeometry(11, 256, 705, 313);
    GroupBox_dly_setup->hide();

    setTabOrder(ComboBox1, Edit2);
    setTabOrder(Edit2, Edit5);
    setTabOrder(Edit5, Edit3);
    setTabOrder(Edit3, Edit4);
    setTabOrder(Edit4, CheckBox1);
    setTabOrder(CheckBox1, Edit1);
    setTabOrder(Edit1, GroupBox_dly_setup);
    setTabOrder(GroupBox_dly_setup, Button7);
    setTabOrder(GroupBox_dly_setup, deviceButton_);
    setTabOrder(deviceButton_, Button7);
}

QLineEdit* TForm1::addByteEdit(Field field, int x, int width) {
    auto* edit = new QLineEdit(Panel2);
    edit->setGeometry(x, 118, width, 28);
    limits_[Index(field)] = new LengthValidator(MaxInputLength(field), edit);
    edit->setValidator(limits_[Index(field)]);
    edits_[Index(field)] = edit;
    connect(edit, &QLineEdit::textChanged, this, [this, field] { runHandler(field); });
    return edit;
}

// Builds the delay table, then lets the logic bring every field into its first state.
void TForm1::FormCreate() {
    for (int g = 0; g < kDelayDirections; ++g) {
        QGroupBox* group = new QGroupBox(ToQt(DelayGroupCaption(g)), GroupBox_dly_setup);
        group->setGeometry(16, 28 + 132 * g, 676, 126);
        DelayGroups[g] = group;
        for (int c = 0; c < kDelayOutputs; ++c) {
            const int left = 134 * (c % 5);
            const int top = 48 * (c / 5);
            const DelayIndex d{g, c};

            QLabel* label = new QLabel(QString::fromStdString(DelayCaption(c)), group);
            label->setFont(PointFont(12));
            label->setGeometry(10 + left, 35 + top, 40, 20);
            DelayLabels[g][c] = label;

            QLineEdit* edit = new QLineEdit("1", group);
            edit->setFont(PointFont(12));
            edit->setGeometry(50 + left, 32 + top, 42, 28);
            limits_[Index(DelayEdit(d))] = new LengthValidator(MaxInputLength(DelayEdit(d)), edit);
            edit->setValidator(limits_[Index(DelayEdit(d))]);
            // Attached after the first text is in, so building the table rebuilds nothing.
            connect(edit, &QLineEdit::textChanged, this, [this, d] { runHandler(DelayEdit(d)); });
            edits_[Index(DelayEdit(d))] = edit;
            DelayEdits[g][c] = edit;

            QCheckBox* minutes = new QCheckBox("分", group);
            minutes->setFont(PointFont(12));
            minutes->setGeometry(95 + left, 29 + top, 39, 33);
            connect(minutes, &QCheckBox::toggled, this, [this, d] { runHandler(MinuteBox(d)); });
            boxes_[Index(MinuteBox(d))] = minutes;
            MinuteBoxes[g][c] = minutes;
        }
    }

    logic_ = std::make_unique<CommandLogic>(*this);
    logic_->Start();
    StatusPanel1->setText("版本：V0.1");
}

void TForm1::FreeDelayControls() {
    for (int g = 0; g < kDelayDirections; ++g) {
        for (int c = 0; c < kDelayOutputs; ++c) {
            delete DelayLabels[g][c];
            delete DelayEdits[g][c];
            delete MinuteBoxes[g][c];
            DelayLabels[g][c] = nullptr;
            DelayEdits[g][c] = nullptr;
            MinuteBoxes[g][c] = nullptr;
        }
        delete DelayGroups[g];
        DelayGroups[g] = nullptr;
    }
    ForEachDelay([this](DelayIndex d) {
        edits_[Index(DelayEdit(d))] = nullptr;
        limits_[Index(DelayEdit(d))] = nullptr;
        boxes_[Index(MinuteBox(d))] = nullptr;
    });
}

void TForm1::Button7Click() {
    close();
}

void TForm1::openDeviceWindow() {
    if (deviceWindow_ == nullptr) {
        deviceWindow_ = new DeviceWindow(*this, *this);
    }
    deviceWindow_->show();
    deviceWindow_->raise();
    deviceWindow_->activateWindow();
}

void TForm1::showCommandMenu(const QPoint& pos) {
    QMenu* menu = Edit1->createStandardContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    AddCopyAsMenu(*menu, Edit1->text());
    menu->popup(Edit1->mapToGlobal(pos));
}

void TForm1::chooseType(int index) {
    ComboBox1->setCurrentIndex(index);
    ComboBox1->setEditText(ComboBox1->itemText(index));
    onTypeActivated(index);
}

std::string TForm1::text(Field field) const {
    if (const QLineEdit* edit = edits_[Index(field)]) {
        return edit->text().toStdString();
    }
    if (const QLabel* label = labels_[Index(field)]) {
        return label->text().toStdString();
    }
    return ComboBox1->currentText().toStdString();
}

void TForm1::setText(Field field, std::string_view text) {
    const QString value = ToQt(text);
    if (QLineEdit* edit = edits_[Index(field)]) {
        // Only a change notifies, whatever the toolkit does with an equal text.
        if (edit->text() != value) {
            if (LengthValidator* limit = limits_[Index(field)]) {
                limit->admit(value);
            }
            edit->setText(value);
        }
    } else if (QLabel* label = labels_[Index(field)]) {
        label->setText(value);
    } else {
        ComboBox1->setEditText(value);
    }
}

bool TForm1::isEnabled(Field field) const {
    if (const QLineEdit* edit = edits_[Index(field)]) {
        return edit->isEnabled();
    }
    return field != Field::ComboBox1 || ComboBox1->isEnabled();
}

void TForm1::setEnabled(Field field, bool enabled) {
    if (QLineEdit* edit = edits_[Index(field)]) {
        edit->setEnabled(enabled);
    }
}

void TForm1::setHandler(Field field, Handler handler) {
    fieldHandlers_[Index(field)] = std::move(handler);
}

bool TForm1::isChecked(Box box) const {
    return boxes_[Index(box)]->isChecked();
}

void TForm1::setChecked(Box box, bool checked) {
    boxes_[Index(box)]->setChecked(checked);
}

void TForm1::setHandler(Box box, Handler handler) {
    boxHandlers_[Index(box)] = std::move(handler);
}

void TForm1::selectType(int index) {
    selected_ = index;
    ComboBox1->setCurrentIndex(index);
}

bool TForm1::isDelayTableVisible() const {
    return !GroupBox_dly_setup->isHidden();
}

void TForm1::setDelayTableVisible(bool visible) {
    GroupBox_dly_setup->setVisible(visible);
}

void TForm1::showMessage(std::string_view text, std::string_view caption) {
    QMessageBox box(QMessageBox::NoIcon, ToQt(caption), ToQt(text), QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

void TForm1::runHandler(Field field) {
    // A copy, so that a handler may replace itself while it runs.
    if (const Handler handler = fieldHandlers_[Index(field)]) {
        handler();
    }
}

void TForm1::runHandler(Box box) {
    if (const Handler handler = boxHandlers_[Index(box)]) {
        handler();
    }
}

// Picking the item already selected changes neither text nor selection, so it raises nothing.
void TForm1::onTypeActivated(int index) {
    if (index == selected_) {
        return;
    }
    selected_ = index;
    runHandler(Field::ComboBox1);
}

// Typed text leaves no item selected until one is picked from the list or with the arrow keys.
void TForm1::onTypeEdited() {
    selected_ = -1;
    runHandler(Field::ComboBox1);
}

}  // namespace cmdlookup
