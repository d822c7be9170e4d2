#include "app/Unit1.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QShowEvent>
#include <QTimer>
#include <algorithm>
#include <array>
#include <functional>

#include "app/Application.h"
#include "app/Dialogs.h"
#include "app/Forms.h"
#include "app/StringGrid.h"
#include "app/Unit2.h"
#include "link/Link.h"
#include "operations/LineWorker.h"

using vedla::DesignFont;

namespace {

// Shares of the table width that the columns get on a size change, out of 577.
constexpr std::array<int, vedla::kColumnCount> kColumnShares = {30, 38, 88, 51, 64, 40,
                                                                40, 40, 40, 11, 57, 47};
// Column widths until the first size change.
constexpr std::array<int, vedla::kColumnCount> kInitialColumnWidths = {40, 40, 75, 51, 64, 40,
                                                                       40, 40, 40, 11, 57, 47};

QPushButton *MakeButton(QWidget *parent, const char *caption, int left, int top, int width) {
    auto *button = new QPushButton(QString::fromUtf8(caption), parent);
    button->setGeometry(left, top, width, 25);
    button->setAutoDefault(false);
    return button;
}

QLabel *MakeLabel(QWidget *parent, const char *caption, int left, int top, int width, int height) {
    auto *label = new QLabel(QString::fromUtf8(caption), parent);
    label->setGeometry(left, top, width, height);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Labels size themselves to their text, from the same top left corner.
    label->adjustSize();
    return label;
}

// A combo box that is told just before its list opens, so that it can bring the list
// up to date.
class RefreshingComboBox : public QComboBox {
  public:
    using QComboBox::QComboBox;
    std::function<void()> beforePopup;
    void showPopup() override {
        if (beforePopup) {
            beforePopup();
        }
        QComboBox::showPopup();
    }
};

QComboBox *MakeComboBox(QWidget *parent, bool editable, const QStringList &items, int left,
                        int top) {
    auto *combo = new RefreshingComboBox(parent);
    combo->setEditable(editable);
    // What the operator types stays typed: Enter adds no entry, so the number a box
    // shows is the number used.
    combo->setInsertPolicy(QComboBox::NoInsert);
    combo->addItems(items);
    combo->setCurrentIndex(-1);
    combo->setGeometry(left, top, 97, 21);
    return combo;
}

}  // namespace

TForm1::TForm1(QWidget *parent)
    // A title bar without a system menu, and so without any buttons: no close box.
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setWindowTitle(QStringLiteral("Программирование/Чтение таблицы артикулв Ведлы"));
    setFont(DesignFont(11));
    // Outer 601 x 363 at 113, 119; the client is that less the frame and title bar.
    move(113, 119);
    const QSize client(kDesignWidth - kFrameWidth, kDesignHeight - kFrameHeight);
    resize(client);
    setMinimumSize(client);
    laidOutFor_ = client;

    // Created in tab order: the focus chain follows creation.
    Label5 = MakeLabel(this, "   ", 8, 8, 9, 13);

    StringGrid1 = new TStringGrid(this);
    StringGrid1->setGeometry(8, 32, 577, 161);
    for (int col = 0; col < vedla::kColumnCount; ++col) {
        StringGrid1->SetColWidth(col, kInitialColumnWidths[static_cast<std::size_t>(col)]);
    }

    ProgressBar1 = new QProgressBar(this);
    ProgressBar1->setGeometry(232, 208, 353, 16);
    ProgressBar1->setRange(0, 100);
    ProgressBar1->setValue(0);
    ProgressBar1->setTextVisible(false);

    Button1 = MakeButton(this, "Закрыть", 512, 304, 75);
    Button2 = MakeButton(this, "Сохранить", 432, 304, 75);
    Button3 = MakeButton(this, "Открыть", 352, 304, 75);

    GroupBox1 = new QGroupBox(QStringLiteral("Подключить Ведлу"), this);
    GroupBox1->setGeometry(8, 203, 217, 126);
    Label1 = MakeLabel(GroupBox1, "Последовательный \nпорт:", 8, 22, 102, 26);
    Label2 = MakeLabel(GroupBox1, "Скорость:", 8, 56, 51, 13);
    Label4 = MakeLabel(GroupBox1, "Номер ЭККА:", 8, 80, 68, 13);
    Label3 = MakeLabel(GroupBox1, "Не подключена", 8, 104, 78, 13);
    Label3->setFont(DesignFont(11));
    {
        QPalette palette = Label3->palette();
        palette.setColor(QPalette::WindowText, Qt::red);
        palette.setColor(QPalette::Window, QApplication::palette("QMenu").color(QPalette::Window));
        Label3->setPalette(palette);
        Label3->setAutoFillBackground(true);
        Label3->adjustSize();
    }
    ComboBox1 = MakeComboBox(
        GroupBox1, true, {"COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7", "COM8", "COM9"},
        112, 24);
    // After COM1..COM9 the list offers the serial devices present, looked up anew
    // each time it opens.
    static_cast<RefreshingComboBox *>(ComboBox1)->beforePopup = [this] { RefreshPortList(); };
    ComboBox2 = MakeComboBox(GroupBox1, false, {"4800", "9600", "19200", "38400"}, 112, 48);
    Button5 = MakeButton(GroupBox1, "Подключить", 128, 96, 75);
    ComboBox3 = MakeComboBox(GroupBox1, true, {"1", "2", "3", "4", "5"}, 112, 72);

    Button6 = MakeButton(this, "Стоп", 240, 240, 75);
    Button8 = MakeButton(this, "Очистить", 240, 272, 75);
    Button9 = MakeButton(this, "Прочитать из Ведлы", 320, 272, 113);
    Button4 = MakeButton(this, "Записать в Ведлу", 448, 272, 137);
    Button10 = MakeButton(this, "О программе", 240, 304, 75);
    Edit1 = new QLineEdit(this);
    Edit1->setGeometry(496, 240, 89, 21);
    Edit1->setReadOnly(true);
    Button7 = MakeButton(this, "Проверить данные", 320, 240, 161);
    Button7->hide();

    Button6->setEnabled(false);
    Button8->setEnabled(false);
    Button9->setEnabled(false);
    Button4->setEnabled(false);

    QWidget *tabChain[] = {StringGrid1, Button1, Button2,   Button3, ComboBox1,
                           ComboBox2,   Button5, ComboBox3, Button6, Button8,
                           Button9,     Button4, Button10,  Edit1,   Button7};
    for (std::size_t i = 1; i < std::size(tabChain); ++i) {
        setTabOrder(tabChain[i - 1], tabChain[i]);
    }

    OpenDialog1.title = QStringLiteral("Открыть файл артикулов");
    SaveDialog1.title = QStringLiteral("Сохранить артикулы в файл");

    Timer1 = new QTimer(this);
    Timer1->setInterval(50);

    engine_ = std::make_unique<vedla::Engine>();
    worker_ = std::make_unique<vedla::LineWorker>();

    connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
    connect(Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
    connect(Button4, &QPushButton::clicked, this, &TForm1::Button4Click);
    connect(Button5, &QPushButton::clicked, this, &TForm1::Button5Click);
    connect(Button6, &QPushButton::clicked, this, &TForm1::Button6Click);
    connect(Button8, &QPushButton::clicked, this, &TForm1::Button8Click);
    connect(Button9, &QPushButton::clicked, this, &TForm1::Button9Click);
    connect(Button10, &QPushButton::clicked, this, &TForm1::Button10Click);
    connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
    // Every change of a cell, by the operator or by the program, marks the table;
    // reading, writing, importing and saving unmark it.
    connect(StringGrid1->model(), &QAbstractItemModel::dataChanged, this,
            [this] { tableChanged_ = true; });
}

TForm1::~TForm1() {
    // The line work still under way is cut short; the worker ends before the window.
    engine_->Abort();
    worker_.reset();
    engine_->ClearStop();  // the line's cancel is the program's, not this window's
}

void TForm1::RefreshPortList() {
    const QString typed = ComboBox1->currentText();
    while (ComboBox1->count() > kComPorts) {
        ComboBox1->removeItem(ComboBox1->count() - 1);
    }
    for (const std::string &device : vedla::ListSerialDevices(DeviceFolder.c_str())) {
        ComboBox1->addItem(QString::fromStdString(device));
    }
    ComboBox1->setCurrentText(typed);
}

void TForm1::FormActivate() {
    ComboBox1->setCurrentIndex(0);
    ComboBox2->setCurrentIndex(3);
    ComboBox3->setCurrentIndex(0);
    StringGrid1->Table().WriteHeadersAndRowNumbers();
    StringGrid1->CellsReplaced();
    tableChanged_ = false;
}

void TForm1::Button1Click() {
    if (!AskToSaveChanges()) {
        return;
    }
    closeAllowed_ = true;
    close();
    closeAllowed_ = false;
}

void TForm1::Button10Click() {
    vedla::CurrentDialogs().ShowModal(Form2);
}

void TForm1::FormCanResize(int &NewWidth, int &NewHeight, bool &Resize) {
    NewWidth = std::max(NewWidth, kDesignWidth);
    NewHeight = std::max(NewHeight, kDesignHeight);
    const int width = NewWidth;
    const int height = NewHeight;

    StringGrid1->resize(width * 577 / kDesignWidth, StringGrid1->height());
    const int tableWidth = StringGrid1->width();
    for (int col = 0; col < vedla::kColumnCount; ++col) {
        StringGrid1->SetColWidth(col,
                                 tableWidth * kColumnShares[static_cast<std::size_t>(col)] / 577);
    }

    for (QWidget *w : {static_cast<QWidget *>(Button6), static_cast<QWidget *>(Button7)}) {
        w->move(w->x(), height - 123);
    }
    for (QWidget *w : {Button8, Button9, Button4}) {
        w->move(w->x(), height - 91);
    }
    for (QWidget *w : {Button1, Button2, Button3, Button10}) {
        w->move(w->x(), height - 59);
    }
    Edit1->move(Edit1->x(), height - 123);

    StringGrid1->resize(StringGrid1->width(), height - 202);
    ProgressBar1->move(ProgressBar1->x(), height - 155);
    GroupBox1->move(GroupBox1->x(), height - 160);
    Resize = true;
}

void TForm1::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Qt reports activation far more often than the first showing; the defaults are
    // set once, when the window first appears.
    if (!shownOnce_) {
        shownOnce_ = true;
        FormActivate();
    }
}

void TForm1::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // Showing the window at its design size is no size change: the columns keep
    // their initial widths until the operator first resizes the window.
    if (event->size() == laidOutFor_) {
        return;
    }
    int outerWidth = event->size().width() + kFrameWidth;
    int outerHeight = event->size().height() + kFrameHeight;
    bool allowed = true;
    FormCanResize(outerWidth, outerHeight, allowed);
    laidOutFor_ = QSize(outerWidth - kFrameWidth, outerHeight - kFrameHeight);
    if (laidOutFor_ != event->size()) {
        resize(laidOutFor_);
    }
}

void TForm1::closeEvent(QCloseEvent *event) {
    // The title bar offers no close box; a close request from anywhere but
    // "Закрыть" (the window manager, a key combination) is refused.
    if (closeAllowed_) {
        event->accept();
    } else {
        event->ignore();
    }
}

bool TForm1::event(QEvent *event) {
    // Label5 sizes itself to its text: a new text asks its parent for a new layout.
    if (event->type() == QEvent::LayoutRequest) {
        Label5->adjustSize();
    }
    return QWidget::event(event);
}
