#include "app/MainWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QSettings>
#include <QShortcut>
#include <QShowEvent>
#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <utility>

#include "app/AboutDialog.h"
#include "app/Application.h"
#include "app/ArticleGrid.h"
#include "app/ConfirmDialog.h"
#include "app/Dialogs.h"
#include "app/MainWindowFront.h"
#include "app/MainWindowText.h"
#include "app/RecordErrorDialog.h"
#include "link/Link.h"
#include "operations/Folders.h"
#include "operations/Journal.h"
#include "operations/LineWorker.h"
#include "operations/PortChoice.h"

namespace vedla {

namespace {

// Shares of the table width that the columns get on a size change, out of 577.
constexpr std::array<int, vedla::kColumnCount> kColumnShares = {30, 38, 88, 51, 64, 40,
                                                                40, 40, 40, 11, 57, 47};
// Column widths until the first size change.
constexpr std::array<int, vedla::kColumnCount> kInitialColumnWidths = {40, 40, 75, 51, 64, 40,
                                                                       40, 40, 40, 11, 57, 47};
// What the shares give out of 577; the rest is the grid lines and the scroll bar.
constexpr int kSharedWidth = [] {
    int total = 0;
    for (const int share : kColumnShares) {
        total += share;
    }
    return total;
}();
// The narrowest a column gets when the operator's columns leave little room.
constexpr int kNarrowestShared = 11;

// Sets the columns' widths for a table `tableWidth` wide: each column its share of
// the width. A column the operator sized by hand keeps its width, and the others
// share what the shares give less those widths, in their proportions.
void ShareColumns(ArticleGrid *grid, int tableWidth) {
    int handTotal = 0;
    int otherShares = 0;
    for (int col = 0; col < vedla::kColumnCount; ++col) {
        if (grid->HandWidth(col) > 0) {
            handTotal += grid->HandWidth(col);
        } else {
            otherShares += kColumnShares[static_cast<std::size_t>(col)];
        }
    }
    const int room = tableWidth * kSharedWidth / 577 - handTotal;
    for (int col = 0; col < vedla::kColumnCount; ++col) {
        const int share = kColumnShares[static_cast<std::size_t>(col)];
        if (grid->HandWidth(col) > 0) {
            grid->SetColWidth(col, grid->HandWidth(col));
        } else if (handTotal == 0) {
            grid->SetColWidth(col, tableWidth * share / 577);
        } else {
            grid->SetColWidth(col, std::max(kNarrowestShared, room * share / otherShares));
        }
    }
}

// The operator's column widths as the settings file keeps them: twelve numbers, 0
// for a column the operator left alone.
QStringList HandWidthsText(const ArticleGrid *grid) {
    QStringList widths;
    bool any = false;
    for (int col = 0; col < vedla::kColumnCount; ++col) {
        widths << QString::number(grid->HandWidth(col));
        any |= grid->HandWidth(col) > 0;
    }
    return any ? widths : QStringList();
}

// Sets the operator's column widths from the settings file's text; false (and nothing
// set) when the text is not twelve widths.
bool RestoreHandWidths(ArticleGrid *grid, const QStringList &text) {
    constexpr int kWidest = 4000;
    std::array<int, vedla::kColumnCount> widths{};
    if (text.size() != vedla::kColumnCount) {
        return false;
    }
    for (int col = 0; col < vedla::kColumnCount; ++col) {
        bool number = false;
        const int width = text[col].trimmed().toInt(&number);
        if (!number || width < 0 || width > kWidest) {
            return false;
        }
        widths[static_cast<std::size_t>(col)] = width;
    }
    for (int col = 0; col < vedla::kColumnCount; ++col) {
        if (widths[static_cast<std::size_t>(col)] > 0) {
            grid->SetHandWidth(col, widths[static_cast<std::size_t>(col)]);
        }
    }
    return true;
}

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

MainWindow::MainWindow(QWidget *parent)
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
    CreateGridAndFileControls();
    CreateConnectionBox();
    CreateOperationControls();
    ChainTabOrder();

    openDialog.title = QStringLiteral("Открыть файл артикулов");
    saveDialog.title = QStringLiteral("Сохранить артикулы в файл");

    aboutDialog = new AboutDialog(this);
    recordErrorDialog = new RecordErrorDialog(this);
    confirmDialog = new ConfirmDialog(this);

    // VEDLAPRG_TRACE=FILE in the environment: every byte on the line is appended to FILE.
    vedla::EngineSettings settings;
    settings.tracePath = qgetenv("VEDLAPRG_TRACE").toStdString();
    engine_ = std::make_unique<vedla::Engine>(settings, vedla::UserHistory());
    // Each table entered in the history is named in the journal, from the line worker.
    engine_->Memory().SetLog([](const std::string &text) { vedla::Journal(text); });
    front_ = std::make_unique<WindowFront>(this);
    worker_ = std::make_unique<vedla::LineWorker>();

    AddShortcuts();
    ConnectHandlers();
}

void MainWindow::CreateGridAndFileControls() {
    fileLabel = MakeLabel(this, "   ", 8, 8, 9, 13);

    articleGrid = new ArticleGrid(this);
    articleGrid->setGeometry(8, 32, 577, 161);
    for (int col = 0; col < vedla::kColumnCount; ++col) {
        articleGrid->SetColWidth(col, kInitialColumnWidths[static_cast<std::size_t>(col)]);
    }

    progressBar = new QProgressBar(this);
    progressBar->setGeometry(232, 208, 353, 16);
    progressBar->setRange(0, 100);
    progressBar->setValue(0);
    progressBar->setTextVisible(false);

    closeButton = MakeButton(this, "Закрыть", 512, 304, 75);
    saveButton = MakeButton(this, "Сохранить", 432, 304, 75);
    openButton = MakeButton(this, "Открыть", 352, 304, 75);
}

void MainWindow::CreateConnectionBox() {
    connectionBox = new QGroupBox(QStringLiteral("Подключить Ведлу"), this);
    connectionBox->setGeometry(8, 203, 217, 126);
    portLabel = MakeLabel(connectionBox, kPortCaption, 8, 22, 102, 26);
    speedLabel = MakeLabel(connectionBox, "Скорость:", 8, 56, 51, 13);
    stationLabel = MakeLabel(connectionBox, "Номер ЭККА:", 8, 80, 68, 13);
    stateLabel = MakeLabel(connectionBox, "Не подключена", 8, 104, 78, 13);
    stateLabel->setFont(DesignFont(11));
    {
        QPalette palette = stateLabel->palette();
        palette.setColor(QPalette::WindowText, Qt::red);
        palette.setColor(QPalette::Window, QApplication::palette("QMenu").color(QPalette::Window));
        stateLabel->setPalette(palette);
        stateLabel->setAutoFillBackground(true);
        stateLabel->adjustSize();
    }
    QStringList comPorts;
    for (const std::string &name : vedla::ComPortNames()) {
        comPorts << QString::fromStdString(name);
    }
    portBox = MakeComboBox(connectionBox, true, comPorts, 112, 24);
    // After COM1..COM9 the list offers the serial devices present, looked up anew
    // each time it opens.
    static_cast<RefreshingComboBox *>(portBox)->beforePopup = [this] { RefreshPortList(); };
    QStringList speeds;
    for (const int32_t speed : vedla::kAcceptedSpeeds) {
        if (speed >= kSlowestSpeed) {
            speeds << QString::number(speed);
        }
    }
    speedBox = MakeComboBox(connectionBox, false, speeds, 112, 48);
    connectButton = MakeButton(connectionBox, "Подключить", 128, 96, 75);
    stationBox = MakeComboBox(connectionBox, true, {"1", "2", "3", "4", "5"}, 112, 72);
}

void MainWindow::CreateOperationControls() {
    stopButton = MakeButton(this, "Стоп", 240, 240, 75);
    clearButton = MakeButton(this, "Очистить", 240, 272, 75);
    readButton = MakeButton(this, "Прочитать из Ведлы", 320, 272, 113);
    writeButton = MakeButton(this, "Записать в Ведлу", 448, 272, 137);
    aboutButton = MakeButton(this, "О программе", 240, 304, 75);
    stepCounter = new QLineEdit(this);
    stepCounter->setGeometry(496, 240, 89, 21);
    stepCounter->setReadOnly(true);
    // Only shows: neither Tab nor a button that is disabled hands it the focus.
    stepCounter->setFocusPolicy(Qt::NoFocus);

    stopButton->setEnabled(false);
    clearButton->setEnabled(false);
    readButton->setEnabled(false);
    writeButton->setEnabled(false);
}

void MainWindow::ChainTabOrder() {
    // Tab leaves the grid for the controls; inside it the arrows and Enter move.
    articleGrid->setTabKeyNavigation(false);
    QWidget *tabChain[] = {articleGrid, portBox,     speedBox,   stationBox,  connectButton,
                           stopButton,  clearButton, readButton, writeButton, aboutButton,
                           openButton,  saveButton,  closeButton};
    for (std::size_t i = 1; i < std::size(tabChain); ++i) {
        setTabOrder(tabChain[i - 1], tabChain[i]);
    }
}

void MainWindow::AddShortcuts() {
    // Shortcuts for the daily buttons, named in their tooltips; a disabled button
    // ignores its shortcut.
    for (auto [button, keys] : {std::pair{readButton, QKeySequence(Qt::CTRL | Qt::Key_R)},
                                std::pair{writeButton, QKeySequence(Qt::CTRL | Qt::Key_W)},
                                std::pair{openButton, QKeySequence(QKeySequence::Open)},
                                std::pair{saveButton, QKeySequence(QKeySequence::Save)}}) {
        auto *shortcut = new QShortcut(keys, this);
        QPushButton *target = button;
        connect(shortcut, &QShortcut::activated, target, [target] {
            if (target->isEnabled()) {
                target->click();
            }
        });
        button->setToolTip(keys.toString(QKeySequence::NativeText));
    }
}

void MainWindow::ConnectHandlers() {
    connect(closeButton, &QPushButton::clicked, this, &MainWindow::onCloseClicked);
    connect(saveButton, &QPushButton::clicked, this, &MainWindow::onSaveClicked);
    connect(openButton, &QPushButton::clicked, this, &MainWindow::onOpenClicked);
    connect(writeButton, &QPushButton::clicked, this, &MainWindow::onWriteClicked);
    connect(connectButton, &QPushButton::clicked, this, &MainWindow::onConnectClicked);
    connect(stopButton, &QPushButton::clicked, this, &MainWindow::onStopClicked);
    connect(clearButton, &QPushButton::clicked, this, &MainWindow::onClearClicked);
    connect(readButton, &QPushButton::clicked, this, &MainWindow::onReadClicked);
    connect(aboutButton, &QPushButton::clicked, this, &MainWindow::onAboutClicked);
    // Once a button's work is done (its dialogs closed, "Стоп" or "Подключить" under
    // way), the keys go to the grid again: connected after the handlers, this runs
    // after them.
    for (QPushButton *button : {closeButton, saveButton, openButton, writeButton, connectButton,
                                stopButton, clearButton, readButton, aboutButton}) {
        connect(button, &QPushButton::clicked, this,
                [this] { articleGrid->setFocus(Qt::OtherFocusReason); });
    }
    connect(articleGrid, &ArticleGrid::LayoutWidthsAsked, this,
            [this] { ShareColumns(articleGrid, articleGrid->width()); });
    connect(articleGrid, &ArticleGrid::PasteRefused, this, [this](const QString &message) {
        vedla::CurrentDialogs().Message(this, message, ProgramCaption(), vedla::MsgIcon::Warning,
                                        vedla::MsgButtons::Ok);
    });
    // Every change of a cell, by the operator or by the program, marks the table;
    // reading, writing, importing and saving unmark it.
    connect(articleGrid->model(), &QAbstractItemModel::dataChanged, this, [this] {
        tableChanged_ = true;
        UpdateMarks();
    });
}

MainWindow::~MainWindow() {
    // The line work still under way is cut short; the worker ends before the window.
    engine_->Abort();
    front_->Abandon();
    worker_.reset();
}

void MainWindow::RefreshPortList() {
    const QString typed = portBox->currentText();
    while (portBox->count() > kComPorts) {
        portBox->removeItem(portBox->count() - 1);
    }
    for (const std::string &device : vedla::ListSerialDevices(deviceFolder_.c_str())) {
        portBox->addItem(QString::fromStdString(device));
    }
    portBox->setCurrentText(typed);
}

void MainWindow::FormActivate() {
    portBox->setCurrentIndex(0);
    speedBox->setCurrentIndex(speedBox->findText(QString::number(kDefaultSpeed)));
    stationBox->setCurrentIndex(0);
    articleGrid->Table().WriteHeadersAndRowNumbers();
    articleGrid->CellsReplaced();
    tableChanged_ = false;
    RestoreSettings();
    KeepOnScreen();
}

void MainWindow::RestoreSettings() {
    const std::string path = vedla::SettingsPath();
    if (path.empty()) {
        return;
    }
    QSettings settings(QString::fromStdString(path), QSettings::IniFormat);
    // A value that names nothing the window offers leaves the default, and is said.
    auto refused = [](const char *key, const QString &value, const QString &taken) {
        const std::string text = std::string("settings: ") + key + " \"" + value.toStdString() +
                                 "\" is not taken; " + taken.toStdString() + " is";
        std::fprintf(stderr, "vedlaprg: %s\n", text.c_str());
        vedla::Journal(text);
    };
    if (settings.contains(QStringLiteral("line/port"))) {
        const QString port = settings.value(QStringLiteral("line/port")).toString();
        const vedla::PortChoice choice = vedla::ParseRootedPortName(port.trimmed().toStdString());
        if (choice.number != 0 || !choice.path.empty()) {
            portBox->setCurrentText(port);
        } else {
            refused("line/port", port, portBox->currentText());
        }
    }
    if (settings.contains(QStringLiteral("line/speed"))) {
        const QString speed = settings.value(QStringLiteral("line/speed")).toString();
        const int index = speedBox->findText(speed);
        if (index >= 0) {
            speedBox->setCurrentIndex(index);
        } else {
            refused("line/speed", speed, speedBox->currentText());
        }
    }
    if (settings.contains(QStringLiteral("line/station"))) {
        const QString station = settings.value(QStringLiteral("line/station")).toString();
        const QString taken = stationBox->currentText();
        stationBox->setCurrentText(station);
        if (ChosenStation() == 0) {
            stationBox->setCurrentText(taken);
            refused("line/station", station, taken);
        }
    }
    // The operator's column widths first: the restored geometry lays the columns out
    // around them.
    if (settings.contains(QStringLiteral("grid/columnWidths"))) {
        const QStringList widths =
            settings.value(QStringLiteral("grid/columnWidths")).toStringList();
        if (!RestoreHandWidths(articleGrid, widths)) {
            const std::string text = "settings: grid/columnWidths \"" +
                                     widths.join(QLatin1Char(',')).toStdString() +
                                     "\" is not taken; the columns keep the layout's widths";
            std::fprintf(stderr, "vedlaprg: %s\n", text.c_str());
            vedla::Journal(text);
        }
    }
    if (settings.contains(QStringLiteral("window/geometry"))) {
        restoreGeometry(settings.value(QStringLiteral("window/geometry")).toByteArray());
    }
    const QString folder = settings.value(QStringLiteral("files/folder")).toString();
    if (!folder.isEmpty() && QFileInfo(folder).isDir()) {
        openDialog.initialDir = saveDialog.initialDir = folder;
    }
}

void MainWindow::SaveSettings() {
    const std::string path = vedla::SettingsPath();
    if (path.empty()) {
        return;
    }
    QSettings settings(QString::fromStdString(path), QSettings::IniFormat);
    settings.setValue(QStringLiteral("line/port"), portBox->currentText());
    settings.setValue(QStringLiteral("line/speed"), speedBox->currentText());
    settings.setValue(QStringLiteral("line/station"), stationBox->currentText());
    settings.setValue(QStringLiteral("window/geometry"), saveGeometry());
    if (const QStringList widths = HandWidthsText(articleGrid); widths.isEmpty()) {
        settings.remove(QStringLiteral("grid/columnWidths"));
    } else {
        settings.setValue(QStringLiteral("grid/columnWidths"), widths);
    }
    if (!openDialog.initialDir.isEmpty()) {
        settings.setValue(QStringLiteral("files/folder"), openDialog.initialDir);
    }
    settings.sync();
    if (settings.status() != QSettings::NoError && settingsFailure_.empty()) {
        // Said once, with the journal's and the history's failures.
        settingsFailure_ =
            path + ": " +
            (settings.status() == QSettings::AccessError ? "cannot be written" : "cannot be read");
        std::fprintf(stderr, "vedlaprg: the settings are not saved: %s\n",
                     settingsFailure_.c_str());
        vedla::Journal("settings not saved: " + settingsFailure_);
    }
}

void MainWindow::KeepOnScreen() {
    QScreen *screen = QGuiApplication::screenAt(frameGeometry().center());
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    if (screen == nullptr) {
        return;
    }
    const QRect room = screen->availableGeometry();
    const QRect frame = frameGeometry();
    const int x =
        std::clamp(frame.x(), room.left(), std::max(room.left(), room.right() + 1 - frame.width()));
    const int y =
        std::clamp(frame.y(), room.top(), std::max(room.top(), room.bottom() + 1 - frame.height()));
    if (x != frame.x() || y != frame.y()) {
        move(x, y);
    }
}

void MainWindow::onCloseClicked() {
    if (!AskToSaveChanges()) {
        return;
    }
    closeAllowed_ = true;
    close();
    closeAllowed_ = false;
}

void MainWindow::onAboutClicked() {
    vedla::CurrentDialogs().ShowModal(aboutDialog);
}

void MainWindow::FormCanResize(int &NewWidth, int &NewHeight, bool &Resize) {
    NewWidth = std::max(NewWidth, kDesignWidth);
    NewHeight = std::max(NewHeight, kDesignHeight);
    const int width = NewWidth;
    const int height = NewHeight;

    articleGrid->resize(width * 577 / kDesignWidth, articleGrid->height());
    ShareColumns(articleGrid, articleGrid->width());

    stopButton->move(stopButton->x(), height - 123);
    for (QWidget *w : {clearButton, readButton, writeButton}) {
        w->move(w->x(), height - 91);
    }
    for (QWidget *w : {closeButton, saveButton, openButton, aboutButton}) {
        w->move(w->x(), height - 59);
    }
    stepCounter->move(stepCounter->x(), height - 123);

    articleGrid->resize(articleGrid->width(), height - 202);
    progressBar->move(progressBar->x(), height - 155);
    connectionBox->move(connectionBox->x(), height - 160);
    Resize = true;
}

void MainWindow::showEvent(QShowEvent *event) {
    QWidget::showEvent(event);
    // Qt reports activation far more often than the first showing; the defaults are
    // set once, when the window first appears.
    if (!shownOnce_) {
        shownOnce_ = true;
        FormActivate();
    }
}

void MainWindow::resizeEvent(QResizeEvent *event) {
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

void MainWindow::closeEvent(QCloseEvent *event) {
    // The title bar offers no close box; a close request from anywhere but
    // "Закрыть" (the window manager, a key combination) is refused.
    if (closeAllowed_) {
        SaveSettings();
        event->accept();
    } else {
        event->ignore();
    }
}

bool MainWindow::event(QEvent *event) {
    // fileLabel sizes itself to its text: a new text asks its parent for a new layout.
    if (event->type() == QEvent::LayoutRequest) {
        fileLabel->adjustSize();
    }
    return QWidget::event(event);
}

}  // namespace vedla
