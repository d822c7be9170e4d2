// "Открыть" and "Сохранить": the handlers with scripted dialogs, and the Qt file
// dialogs themselves driven under the offscreen platform.
#include <dirent.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QTranslator>
#include <QUrl>
#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>

#include "app/FileDialogs.h"
#include "operations/Folders.h"
#include "operations/Journal.h"
#include "table/ArticleFile.h"
#include "table/Cp1251.h"
#include "tests/app/FormsFixture.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestFiles.h"

namespace vedla::test {
namespace {

namespace fs = std::filesystem;

// Qt texts as std::string, so that a failed comparison prints them readably.
std::string S(const QString &text) {
    return text.toStdString();
}
std::string S(const QStringList &texts) {
    return texts.join(QStringLiteral(" | ")).toStdString();
}

const QString kOpenTitle = QStringLiteral("Открыть файл артикулов");
const QString kSaveTitle = QStringLiteral("Сохранить артикулы в файл");
// Label and patterns alternate, separated by "|", and ";" separates the patterns of one entry.
// Entries are numbered from 1, so filterIndex 2 means all files here.
const QString kOpenFilter =
    QStringLiteral("Текстовые файлы (*.txt, *.csv)|*.TXT;*.CSV|Все файлы (*.*)|*.*");
const QString kSaveFilter = QStringLiteral(
    "Текстовые файлы (*.txt)|*.TXT|Текстовые файлы CSV (*.csv)|*.CSV|Все файлі (*.*)|*.*");
// The dialogs offer spreadsheets after the text files' entries.
const QString kOpenSpreadsheets = QStringLiteral("|Таблицы (*.xlsx, *.ods)|*.XLSX;*.ODS");
// Appended to kSaveFilter it becomes entry 4, so entries 1 to 3 keep their numbers.
const QString kSaveSpreadsheet = QStringLiteral("|Таблица Excel (*.xlsx)|*.XLSX");

// A temporary folder, with its paths as the file dialogs take them.
class QtTempDir : public TempDir {
  public:
    QtTempDir() : TempDir("filehandlers") {}
    // Without a name this is the folder itself, in the form the tests compare with a dialog's
    // initial folder.
    QString Q(const std::string &name = "") const {
        return QString::fromStdString(name.empty() ? Path().string() : Path(name));
    }
};

// The text Lines gives the cell of a row and column: "r<row>c<col>".
std::string CellText(int row, int col) {
    std::string cell = "r";
    cell += std::to_string(row);
    cell += 'c';
    cell += std::to_string(col);
    return cell;
}

// `count` lines of eleven fields "r<row>c<col>;" (or with another separator), CR LF
// ended.
std::string Lines(int count, char separator = ';') {
    std::string text;
    for (int row = 1; row <= count; ++row) {
        for (int col = 1; col <= kFieldCount; ++col) {
            // The separator follows the last field too, so row 1 reads "r1c1;r1c2;...r1c11;"
            // before its CR LF.
            text += CellText(row, col);
            text += separator;
        }
        text += "\r\n";
    }
    return text;
}

// Returns the text with the content of line `row`, counted from 1, replaced and its CR LF kept.
// For row 3 the loop steps over two line feeds. The text must have that many CR LF ended lines: a
// failed search for a line feed would wrap round to the start, and a missing CR LF would make
// substr throw. The new line may be of another length, or empty.
std::string WithLine(const std::string &text, int row, const std::string &line) {
    std::size_t begin = 0;
    for (int i = 1; i < row; ++i) {
        begin = text.find('\n', begin) + 1;
    }
    std::size_t end = text.find("\r\n", begin);
    return text.substr(0, begin) + line + text.substr(end);
}

// The main window with scripted dialogs and a temporary folder. A test queues its answers in
// dialogs_, clicks openButton or saveButton, and then reads the recorded requests and messages
// back from dialogs_, together with the state of the window and the files on disk.
class FileHandlers : public FormsTest {
  protected:
    // The base class goes first, because Prepare already works on the window.
    void SetUp() override {
        FormsTest::SetUp();
        ASSERT_FALSE(dir_.Path().empty());
        startFolder_ = QDir::currentPath();
        Prepare();
    }
    // Every data cell holds "old", the progress bar stands somewhere visible.
    void Prepare() {
        // Row 0 and column 0 hold the headings and the row numbers, so the data cells start at 1.
        // Tests that run several imports call this again before each one, to have "old" in the
        // cells whatever the import before it did.
        ArticleGrid *grid = window->articleGrid;
        for (int row = 1; row <= kRecordCount; ++row) {
            for (int col = 1; col <= kFieldCount; ++col) {
                grid->Table().SetCell(col, row, "old");
            }
        }
        grid->CellsReplaced();
        window->SetTableChanged(false);  // as if the operator had just loaded it
        // 37 of 100 is a position the handlers do not leave behind: a finished import or export
        // ends at 0 of 3000. ExpectNoChange can therefore tell an untouched bar from a reset one.
        window->progressBar->setRange(0, 100);
        window->progressBar->setValue(37);
        window->fileLabel->setText(QStringLiteral("before"));
        dialogs_.messages.clear();
    }
    void TearDown() override {
        // EXPECT and not ASSERT, so that the base class still tears down when the folder differs.
        EXPECT_EQ(S(QDir::currentPath()), S(startFolder_));  // the program never changes it
        FormsTest::TearDown();
    }

    // Queues one accepted answer, to be used by the next open or save click. A cancelled dialog is
    // queued by hand with false and an empty path.
    void AnswerFile(const QString &path, int filterIndex = 1) {
        dialogs_.fileAnswers.push_back({true, path, filterIndex});
    }
    // Compares with the state that Prepare left, taking the first and the last data cell for the
    // whole table. It holds only while nothing has succeeded, or begun writing rows, since the
    // last Prepare.
    void ExpectNoChange() {
        EXPECT_EQ(window->articleGrid->Cell(1, 1), "old");
        EXPECT_EQ(window->articleGrid->Cell(11, 3000), "old");
        EXPECT_EQ(window->progressBar->maximum(), 100);
        EXPECT_EQ(window->progressBar->value(), 37);
        EXPECT_EQ(S(window->fileLabel->text()), "before");
    }
    // Messages pile up in dialogs_, so a test that loops over cases clears them before each click.
    // The ASSERT protects the indexing below it, but leaves only this helper: the calling test
    // goes on.
    void ExpectOneMessage(const QString &text, const QString &caption, MsgButtons buttons) {
        ASSERT_EQ(dialogs_.messages.size(), 1u);
        EXPECT_EQ(S(dialogs_.messages[0].text), S(text));
        EXPECT_EQ(S(dialogs_.messages[0].caption), S(caption));
        EXPECT_EQ(dialogs_.messages[0].icon, MsgIcon::None);
        EXPECT_EQ(dialogs_.messages[0].buttons, buttons);
    }

    ScriptedDialogs dialogs_;
    QtTempDir dir_;
    // The working directory before the test, for the comparison in TearDown.
    QString startFolder_;
};

TEST_F(FileHandlers, CancelChangesNothing) {
    dialogs_.fileAnswers.push_back({false, {}, 1});
    window->openButton->click();
    dialogs_.fileAnswers.push_back({false, {}, 1});
    window->saveButton->click();

    // Both clicks are recorded in order, the open request first. The size is asserted because the
    // lines below index into the list.
    ASSERT_EQ(dialogs_.fileRequests.size(), 2u);
    EXPECT_EQ(S(dialogs_.fileRequests[0].title), S(kOpenTitle));
    EXPECT_EQ(S(dialogs_.fileRequests[0].filter), S(kOpenFilter + kOpenSpreadsheets));
    EXPECT_EQ(dialogs_.fileRequests[0].filterIndex, 1);
    EXPECT_EQ(S(dialogs_.fileRequests[1].title), S(kSaveTitle));
    EXPECT_EQ(S(dialogs_.fileRequests[1].filter), S(kSaveFilter + kSaveSpreadsheet));
    EXPECT_EQ(dialogs_.fileRequests[1].filterIndex, 1);
    EXPECT_TRUE(dialogs_.messages.empty());
    ExpectNoChange();
    // A cancelled save leaves no name behind to be suggested by the next save dialog.
    EXPECT_TRUE(window->saveDialog.fileName.isEmpty());
}

TEST_F(FileHandlers, CompleteImportFillsTheGridAndNamesTheFile) {
    const QString path = dir_.Q("prices.TXT");
    // Row 2 is in Windows-1251 and its name ends with a space, which must survive the import. The
    // other rows keep their "r<row>c<col>" marks, so that a cell in the wrong place is noticed.
    WriteFile(dir_.Path() / "prices.TXT",
              WithLine(Lines(3000), 2, "7;" + ToCp1251("Хлеб ") + ";1.50;;;;;;;;;"));
    // The spy has to exist before the click, since it records only the signals sent after it was
    // made.
    QSignalSpy changed(window->articleGrid->model(), &QAbstractItemModel::dataChanged);
    AnswerFile(path);
    window->openButton->click();

    EXPECT_TRUE(dialogs_.messages.empty());
    const ArticleGrid *grid = window->articleGrid;
    EXPECT_EQ(grid->Cell(1, 1), "r1c1");
    EXPECT_EQ(ToUtf8(grid->Cell(2, 2)), "Хлеб ");
    EXPECT_EQ(grid->Cell(11, 3000), "r3000c11");
    EXPECT_EQ(grid->Cell(0, 3000), "3000");
    EXPECT_EQ(ToUtf8(grid->Cell(2, 0)), "Название");
    // The view was told that the cells changed.
    const QModelIndex cell = grid->model()->index(1499, 4);
    // The model counts from 0 and takes the row first, so index (1499, 4) is column 5 of row 1500,
    // in the middle of the table. Each dataChanged carries the top left and the bottom right index
    // of a range; it does not matter how many are sent, as long as one of them covers that cell.
    bool covered = false;
    for (const auto &signal : changed) {
        auto from = signal[0].value<QModelIndex>();
        auto to = signal[1].value<QModelIndex>();
        covered |= from.row() <= cell.row() && cell.row() <= to.row() &&
                   from.column() <= cell.column() && cell.column() <= to.column();
    }
    EXPECT_TRUE(covered);
    // The same cell as Cell(2, 2) above, but the model hands it out decoded to Unicode, while Cell
    // returns the Windows-1251 bytes.
    EXPECT_EQ(S(grid->model()->data(grid->model()->index(1, 1)).toString()), "Хлеб ");
    EXPECT_EQ(window->progressBar->maximum(), 3000);
    EXPECT_EQ(window->progressBar->value(), 0);
    EXPECT_EQ(S(window->fileLabel->text()), S(path));

    // The load is one step that Ctrl+Z takes back, and Ctrl+Y brings again.
    window->articleGrid->setFocus();
    QTest::keyClick(window->articleGrid, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(grid->Cell(1, 1), "old");
    EXPECT_EQ(grid->Cell(11, 3000), "old");
    QTest::keyClick(window->articleGrid, Qt::Key_Y, Qt::ControlModifier);
    EXPECT_EQ(grid->Cell(1, 1), "r1c1");
}

// One file that does not load cleanly. earlyEnd decides which fields count: when true, text is the
// whole message and lastNewRow is checked; when false, text is only the first line, why follows
// the path on the second, and lastNewRow is not used.
struct FailedImport {
    const char *name;
    // A std::string with its own length, because one case carries a NUL byte in the middle.
    std::string bytes;
    QString text;  // the message, or its first line when `why` is given
    QString caption;
    int lastNewRow;   // early end: the last row that holds its line from the file
    bool earlyEnd;    // else the file is refused whole
    const char *why;  // refused: the reason after the first line, as vedlactl words it
};

TEST_F(FileHandlers, AFileLoadsWholeOrNotAtAll) {
    const QString earlyEnd = QStringLiteral("Конец файла! \n В файле меньше 3000 записей!");
    const QString earlyCaption = QStringLiteral("Незапланированный конец файла");
    const QString format = QStringLiteral("Ошибка чтения данных в файле, строка ");
    const QString formatCaption = QStringLiteral("Неверный формат файла");
    const FailedImport cases[] = {
        {"2999 lines", Lines(2999), earlyEnd, earlyCaption, 2999, true, ""},
        {"empty lines only after line 100", Lines(100) + "\r\n\r\n", earlyEnd, earlyCaption, 100,
         true, ""},
        // An empty line with rows after it would load as an early end and lose them.
        {"empty line 101 with rows after it", WithLine(Lines(3000), 101, ""), format + "101",
         formatCaption, 0, false, "line 101 is empty, but line 102 after it holds data"},
        {"empty first line", "\r\n" + Lines(3000), format + "1", formatCaption, 0, false,
         "line 1 is empty, but line 2 after it holds data"},
        {"unquoted decimal commas in a comma file",
         WithLine(Lines(3000, ','), 3, "3,ТОВАР 1,1,50,1,000,1,1,1,1,0,0"), format + "3",
         formatCaption, 0, false, "line 3 has more than 11 fields"},
        {"ten fields in line 10", WithLine(Lines(3000), 10, "15;a;b;c;d;e;f;g;h;i;"), format + "10",
         formatCaption, 0, false, "line 10 has 10 fields"},
        {"line 1234 over 64 KiB", WithLine(Lines(3000), 1234, std::string(70000, 'x')),
         format + "1234", formatCaption, 0, false, "line 1234 is too long"},
        {"line 7 of a UTF-8 file holds a character Windows-1251 lacks",
         WithLine(WithLine(Lines(3000), 2, "1;Сыр;;;;;;;;;;"), 7, "1;日本;;;;;;;;;;"), format + "7",
         formatCaption, 0, false, "line 7, field 2 holds a character that Windows-1251 lacks"},
        {"a NUL in line 2999", WithLine(Lines(3000), 2999, std::string("a\0b;", 4)),
         format + "2999", formatCaption, 0, false, "line 2999, field 1 holds a NUL byte"},
        // Both lines of the box count the header line: row 40 is line 41.
        {"ten fields in row 40 after a header line",
         "Код;Название\r\n" + WithLine(Lines(3000), 40, "15;a;b;c;d;e;f;g;h;i;"), format + "41",
         formatCaption, 0, false, "line 41 has 10 fields"},
    };
    for (const FailedImport &c : cases) {
        SCOPED_TRACE(c.name);
        // An early end replaces the table, so without this the next refused file would not find
        // "old" in the cells.
        Prepare();
        const QString path = dir_.Q("bad.txt");
        WriteFile(dir_.Path() / "bad.txt", c.bytes);
        AnswerFile(path);
        window->openButton->click();

        ASSERT_EQ(dialogs_.messages.size(), 1u);
        const QString said = dialogs_.messages[0].text;
        EXPECT_EQ(S(dialogs_.messages[0].caption), S(c.caption));
        const ArticleGrid *grid = window->articleGrid;
        if (c.earlyEnd) {
            // The rows the file has, and empty rows after them: nothing of the
            // table before is left.
            EXPECT_EQ(S(said), S(c.text));
            EXPECT_EQ(grid->Cell(11, c.lastNewRow), CellText(c.lastNewRow, 11));
            // The row right after the last one from the file: with 2999 lines this is row 3000,
            // with 100 lines row 101. It must be empty, not "old".
            EXPECT_EQ(grid->Cell(1, c.lastNewRow + 1), "");
            EXPECT_EQ(grid->Cell(11, 3000), "");
            EXPECT_EQ(grid->Cell(0, 3000), "3000");
            EXPECT_EQ(S(window->fileLabel->text()), S(path));
        } else {
            EXPECT_TRUE(said.startsWith(c.text + "\n" + path + ": " + c.why)) << S(said);
            EXPECT_EQ(grid->Cell(1, 1), "old");
            EXPECT_EQ(grid->Cell(11, 3000), "old");
            EXPECT_EQ(S(window->fileLabel->text()), "before");
            // A refused file does not mark the table as changed, so the flag Prepare cleared is
            // still clear.
            EXPECT_FALSE(window->TableChanged());
        }
    }
}

TEST_F(FileHandlers, DataAfterTheLastRecordIsSaidWhenTheFileLoads) {
    // Five lines too many: rows 3001 to 3005 are left out, and the message names the first of
    // them.
    WriteFile(dir_.Path() / "long.txt", Lines(3005));
    AnswerFile(dir_.Q("long.txt"));
    window->openButton->click();
    ASSERT_EQ(dialogs_.messages.size(), 1u);
    EXPECT_EQ(S(dialogs_.messages[0].text),
              "В файле больше 3000 записей: строки с 3001-й не загружены");
    // The warning does not stop the import: the last record comes from the file.
    EXPECT_EQ(window->articleGrid->Cell(11, 3000), CellText(3000, 11));
}

TEST_F(FileHandlers, ASpreadsheetFileWithAHeaderLoadsAndTheHeaderIsReported) {
    // Comma-separated, quoted where a field holds a comma, no separator at the end.
    std::string bytes = "Код,Название,Цена,Количество,Отдел,Группа,Налог,Тип,*,Вспом1,Вспом2\r\n";
    for (int row = 1; row <= kRecordCount; ++row) {
        // Eleven fields if the quotes are respected, twelve if the comma in the name were taken
        // for a separator. With the header the file has 3001 lines, and all 3000 records still
        // have to fit.
        bytes += std::to_string(row) + ",\"Хлеб, белый\",1.50,2,1,1,1,1,0,1,1\r\n";
    }
    WriteFile(dir_.Path() / "sheet.csv", bytes);
    AnswerFile(dir_.Q("sheet.csv"));
    window->openButton->click();
    ASSERT_EQ(dialogs_.messages.size(), 1u);
    EXPECT_EQ(S(dialogs_.messages[0].text), "Первая строка файла называет столбцы: она пропущена");
    // The header takes up no row: record 1 of the file is in row 1.
    EXPECT_EQ(window->articleGrid->Cell(1, 1), "1");
    EXPECT_EQ(ToUtf8(window->articleGrid->Cell(2, 3000)), "Хлеб, белый");
    EXPECT_EQ(window->articleGrid->Cell(11, 3000), "1");
}

TEST_F(FileHandlers, OpenAndSaveAreJournalledAndTheHistoryIsAPlaceOfTheOpenDialog) {
    const QString path = dir_.Q("prices.txt");
    WriteFile(dir_.Path() / "prices.txt", Lines(3000));
    AnswerFile(path);
    window->openButton->click();
    // back() on an empty list is undefined, so the test stops here if no dialog was asked for.
    ASSERT_FALSE(dialogs_.fileRequests.empty());
    EXPECT_EQ(dialogs_.fileRequests.back().places,
              QStringList{QString::fromStdString(HistoryFolder())});
    const QString saved = dir_.Q("saved.txt");
    AnswerFile(saved);
    window->saveButton->click();
    EXPECT_EQ(S(window->fileLabel->text()), S(saved));  // the file last opened or saved
    const std::string journal = ReadFile(JournalPath());
    // The search starts at the bracket, which leaves whatever the journal writes before it out of
    // the comparison.
    EXPECT_NE(journal.find("] open " + S(path) + ": loaded\n"), std::string::npos);
    EXPECT_NE(journal.find("] save " + S(saved) + ": saved\n"), std::string::npos);
}

TEST_F(FileHandlers, ASaveOverAFileAsksNothingAndKeepsTheFileItReplacedInTheHistory) {
    const fs::path path = dir_.Path() / "prices.txt";
    const std::string previous = Lines(3000);
    WriteFile(path, previous);
    AnswerFile(dir_.Q("prices.txt"), 1);
    window->saveButton->click();
    EXPECT_TRUE(dialogs_.messages.empty());  // no question, as ever
    // The table holds "old" in every cell and the file held Lines(3000), so equal bytes would mean
    // that nothing was written.
    EXPECT_NE(ReadFile(path), previous);
    std::string kept;
    std::error_code ec;
    // With the error code a missing folder gives an empty loop instead of an exception, and the
    // test then fails at the check of kept, with a readable message.
    for (const auto &entry : fs::directory_iterator(HistoryFolder(), ec)) {
        const std::string name = entry.path().filename().string();
        // The beginning of the name is not known here, so the copy is recognised by its ending and
        // by holding the previous bytes. The full name is kept, because the journal line must
        // quote it.
        if (name.ends_with("-replaced-prices.txt") && ReadFile(entry.path()) == previous) {
            kept = name;
        }
    }
    ASSERT_NE(kept, "");
    std::ifstream file(JournalPath());
    std::stringstream journal;
    journal << file.rdbuf();
    EXPECT_NE(journal.str().find("] save " + path.string() +
                                 ": saved; the file it replaced is kept in the history as " + kept +
                                 "\n"),
              std::string::npos)
        << journal.str();
    // A save that fails replaces nothing, and keeps nothing.
    const std::size_t entries =
        static_cast<std::size_t>(std::distance(fs::directory_iterator(HistoryFolder()), {}));
    // The folder "missing" does not exist, so this save fails when the file is opened. The number
    // of history entries before and after shows that no copy was made for it.
    AnswerFile(dir_.Q("missing/prices.txt"), 1);
    window->saveButton->click();
    EXPECT_EQ(static_cast<std::size_t>(std::distance(fs::directory_iterator(HistoryFolder()), {})),
              entries);
}

TEST_F(FileHandlers, Utf8FileIsImportedAsWindows1251) {
    const QString path = dir_.Q("utf8.csv");
    // The file starts with the UTF-8 byte order mark. The 1,50 in row 2 stays one field, because
    // the separator is a semicolon.
    WriteFile(dir_.Path() / "utf8.csv",
              "\xEF\xBB\xBF" + WithLine(Lines(3000), 2, "7;Хлеб «Ведла» №1;1,50;;;;;;;;;"));
    AnswerFile(path);
    window->openButton->click();

    EXPECT_TRUE(dialogs_.messages.empty());
    const ArticleGrid *grid = window->articleGrid;
    // The quotation marks and the number sign exist in Windows-1251 as well, so nothing in the
    // name is lost by the conversion.
    EXPECT_EQ(grid->Cell(2, 2), ToCp1251("Хлеб «Ведла» №1"));
    // This also shows that the byte order mark was taken off and did not end up in the first cell.
    EXPECT_EQ(grid->Cell(1, 1), "r1c1");
    EXPECT_EQ(S(grid->model()->data(grid->model()->index(1, 1)).toString()), "Хлеб «Ведла» №1");
    EXPECT_EQ(S(window->fileLabel->text()), S(path));

    // Saved again, it is Windows-1251.
    AnswerFile(dir_.Q("back.csv"), 2);
    window->saveButton->click();
    EXPECT_TRUE(dialogs_.messages.empty());
    const std::string saved = ReadFile(dir_.Path() / "back.csv");
    const std::string line2 = "7;" + ToCp1251("Хлеб «Ведла» №1") + ";1,50;;;;;;;;;\r\n";
    EXPECT_NE(saved.find(line2), std::string::npos);
    // The first bytes are those of the first cell: the saved file has no byte order mark.
    EXPECT_EQ(saved.substr(0, 5), "r1c1;");
}

TEST_F(FileHandlers, FileThatCannotBeOpenedGivesTheOpenFailureAndWhy) {
    // A FIFO would wait for a writer and a device may never end: neither is read.
    ASSERT_EQ(mkfifo((dir_.Path() / "fifo.txt").c_str(), 0600), 0);
    // The first two reasons are the system's own error texts; the other two are the program's, for
    // things that exist but are not regular files. dir_.Q() without a name is the folder itself.
    const std::pair<QString, QString> cases[] = {
        {dir_.Q("missing.txt"), QStringLiteral("No such file or directory")},
        {dir_.Q(), QStringLiteral("Is a directory")},
        {dir_.Q("fifo.txt"), QStringLiteral("не обычный файл")},
        {QStringLiteral("/dev/zero"), QStringLiteral("не обычный файл")}};
    for (const auto &[path, why] : cases) {
        SCOPED_TRACE(path.toStdString());
        // ExpectOneMessage wants exactly one message, so the one of the case before has to go.
        dialogs_.messages.clear();
        AnswerFile(path);
        window->openButton->click();
        // Given both arguments at once, arg() replaces %1 and %2 in one pass, so a percent sign in
        // the path would not be taken for a placeholder.
        ExpectOneMessage(QStringLiteral("Ошибка открытия файла\n%1: %2").arg(path, why),
                         QStringLiteral("Файл отсутствует или неверный формат"), MsgButtons::Ok);
        // No Prepare is needed between the cases, as none of them may alter anything.
        ExpectNoChange();
    }
}

TEST_F(FileHandlers, ExportWritesTheTableUnderTheAdjustedName) {
    window->articleGrid->SetCell(2, 1, ToCp1251("Молоко"));
    // The name and entry picked in the dialog, and the name the file must have on disk.
    struct Case {
        const char *chosen;
        int filterIndex;
        const char *written;
    } cases[] = {{"data", 1, "data.txt"}, {"data.txt", 2, "data.csv"}, {"data", 3, "data"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.chosen);
        AnswerFile(dir_.Q(c.chosen), c.filterIndex);
        window->saveButton->click();
        EXPECT_TRUE(dialogs_.messages.empty());
        const fs::path written = dir_.Path() / c.written;
        std::string bytes = ReadFile(written);
        // Every line "old;" eleven times and CR LF, but "Молоко" in row 1.
        ASSERT_EQ(bytes.size(), 3000 * 46 + 3u);
        const std::string first =
            "old;\xCC\xEE\xEB\xEE\xEA\xEE;old;old;old;old;old;old;old;old;old;\r\n";
        EXPECT_EQ(bytes.substr(0, first.size()), first);
        // The window remembers the adjusted name, not the one that was typed, and offers it at the
        // next save.
        EXPECT_EQ(S(window->saveDialog.fileName), written.string());
        EXPECT_EQ(window->saveDialog.filterIndex, c.filterIndex);
        EXPECT_EQ(window->progressBar->maximum(), 3000);
        EXPECT_EQ(window->progressBar->value(), 0);
        EXPECT_EQ(S(window->fileLabel->text()), written.string());  // the file last saved
        // Removed so that the next case cannot pass on a file left by this one, and does not
        // become a save over an existing file.
        fs::remove(written);
    }
    // In the second case the extension had to be replaced, not added to the name.
    EXPECT_FALSE(fs::exists(dir_.Path() / "data.txt.csv"));
}

TEST_F(FileHandlers, DialogsStartInTheLastFilesFolderElseTheHomeFolder) {
    QtTempDir other;
    WriteFile(other.Path() / "in.txt", Lines(3000));
    const QString home = QDir::homePath();
    // If the two folders were the same, the checks below could not tell which of them the dialog
    // had been given.
    ASSERT_NE(S(home), S(startFolder_));
    // Before any file: the home folder, not the folder the program runs in.
    dialogs_.fileAnswers.push_back({false, {}, 1});
    window->openButton->click();
    AnswerFile(dir_.Q("first.txt"));
    window->saveButton->click();
    // After a save: that file's folder, for both dialogs.
    AnswerFile(other.Q("in.txt"));
    window->openButton->click();
    // After an import: that file's folder, for both dialogs.
    AnswerFile(dir_.Q("second.txt"));
    window->saveButton->click();
    dialogs_.fileAnswers.push_back({false, {}, 1});
    window->openButton->click();
    dialogs_.fileAnswers.push_back({false, {}, 1});
    window->saveButton->click();

    // The dialogs in order: open cancelled, save first.txt, open in.txt, save second.txt, open
    // cancelled, save cancelled. Each request shows the folder of the last file that was used
    // before it, so the change caused by a click is seen one request later, and a cancelled dialog
    // moves nothing.
    ASSERT_EQ(dialogs_.fileRequests.size(), 6u);
    EXPECT_EQ(S(dialogs_.fileRequests[0].initialDir), S(home));
    EXPECT_EQ(S(dialogs_.fileRequests[1].initialDir), S(home));
    EXPECT_EQ(S(dialogs_.fileRequests[2].initialDir), S(dir_.Q()));
    EXPECT_EQ(S(dialogs_.fileRequests[3].initialDir), S(other.Q()));
    EXPECT_EQ(S(dialogs_.fileRequests[4].initialDir), S(dir_.Q()));
    EXPECT_EQ(S(dialogs_.fileRequests[5].initialDir), S(dir_.Q()));
    // The save dialog offers the file last saved, with its whole path.
    EXPECT_EQ(S(dialogs_.fileRequests[5].fileName), S(dir_.Q("second.txt")));
    EXPECT_TRUE(dialogs_.messages.empty());
}

TEST_F(FileHandlers, ExportIntoMissingFolderGivesTheOpenFailure) {
    AnswerFile(dir_.Q("no/such/prices.txt"));
    window->saveButton->click();
    ExpectOneMessage(QStringLiteral("Ошибка открытия файла\n%1: No such file or directory")
                         .arg(dir_.Q("no/such/prices.txt")),
                     QStringLiteral("Ошибка работы с файлом"), MsgButtons::OkCancel);
    // The bar still stands at 37 of 100, because the failure comes before any row is written. A
    // save that fails while writing leaves it elsewhere.
    ExpectNoChange();
    // The save does not create the folders it lacks.
    EXPECT_FALSE(fs::exists(dir_.Path() / "no"));
}

// Descriptors of this process open on files in `folder` (removed ones included);
// those that other threads open elsewhere meanwhile are not counted.
int OpenDescriptorsIn(const fs::path &folder) {
    // The links in /proc/self/fd hold resolved paths, so the folder must be resolved too, or a
    // temporary folder reached through a link would never match. The slash at the end keeps a
    // folder whose name merely begins the same from being counted.
    const std::string prefix = fs::canonical(folder).string() + "/";
    int count = 0;
    for (const fs::directory_entry &entry : fs::directory_iterator("/proc/self/fd")) {
        // A descriptor may be closed between the listing and the reading of its link. Such an
        // entry is skipped through the error code instead of ending the test with an exception.
        std::error_code error;
        const fs::path target = fs::read_symlink(entry.path(), error);
        count += !error && target.string().starts_with(prefix) ? 1 : 0;
    }
    return count;
}

TEST_F(FileHandlers, FailedSaveKeepsThePreviousFileAndSaysSo) {
    const fs::path path = dir_.Path() / "prices.txt";
    const std::string previous = Lines(3000);
    WriteFile(path, previous);
    // Rows long enough that the writing fails well before the last row.
    ArticleGrid *grid = window->articleGrid;
    for (int row = 1; row <= kRecordCount; ++row) {
        // Each row now takes 143 bytes: 101 for the long field, 40 for the ten "old;" and 2 for CR
        // LF. The whole table would need 429000 bytes, so the limit of 100000 below is reached
        // near row 700.
        grid->Table().SetCell(2, row, std::string(100, 'n'));
    }
    // Taken before the save, so that only a descriptor left open by the failed save makes a
    // difference.
    const int before = OpenDescriptorsIn(dir_.Path());
    AnswerFile(dir_.Q("prices.txt"), 1);
    {
        // The limit is confined to this block around the click. The previous file, itself larger
        // than the limit, was written before it.
        FileSizeLimit limit(100000);
        ASSERT_TRUE(limit.Ok());
        window->saveButton->click();
    }
    ExpectOneMessage(
        QStringLiteral("Ошибка записи данных в файл\n%1: File too large").arg(dir_.Q("prices.txt")),
        QStringLiteral("Ошибка работы с файлом"), MsgButtons::OkCancel);
    EXPECT_EQ(OpenDescriptorsIn(dir_.Path()), before);
    EXPECT_EQ(ReadFile(path), previous);
    // The folder holds nothing but the previous file, so no partly written file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_.Path()), fs::directory_iterator()), 1);
    // The bar stays where the writing stopped: already set to 3000 rows, past the start and short
    // of the end.
    EXPECT_EQ(window->progressBar->maximum(), 3000);
    EXPECT_GT(window->progressBar->value(), 0);
    EXPECT_LT(window->progressBar->value(), 3000);
    EXPECT_EQ(grid->Cell(1, 1), "old");
}

TEST_F(FileHandlers, SaveOverADeviceGivesTheOpenFailure) {
    // Entry 3 leaves the name as it is. Entry 1 would make it /dev/null.txt, an ordinary name and
    // not the device.
    AnswerFile(QStringLiteral("/dev/null"), 3);
    window->saveButton->click();
    ExpectOneMessage(QStringLiteral("Ошибка открытия файла\n/dev/null: не обычный файл"),
                     QStringLiteral("Ошибка работы с файлом"), MsgButtons::OkCancel);
    // The device must still be there: a save that replaced its target with a new file would have
    // put a regular file in its place.
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    ExpectNoChange();
}

// ---- The Qt dialogs ----

TEST(QtFileDialogs, FilterListsBecomeQtNameFilters) {
    // Each label is followed by its patterns in parentheses, in lower case and with spaces between
    // them, since Qt takes the last parentheses as the patterns. "*.*" turns into "*", which also
    // matches names without a dot. A text without "|" becomes one entry that shows every file.
    EXPECT_EQ(
        S(QtNameFilters(kOpenFilter)),
        S(QStringList({"Текстовые файлы (*.txt, *.csv) (*.txt *.csv)", "Все файлы (*.*) (*)"})));
    EXPECT_EQ(S(QtNameFilters(kSaveFilter)),
              S(QStringList({"Текстовые файлы (*.txt) (*.txt)",
                             "Текстовые файлы CSV (*.csv) (*.csv)", "Все файлі (*.*) (*)"})));
    EXPECT_EQ(S(QtNameFilters("Nothing")), "Nothing (*)");
}

// Runs `act` on the file dialog once it is shown modally.
void WhenDialogShows(std::function<void(QFileDialog *)> act) {
    // Call this before OpenFile or SaveFile, which block until the dialog closes: the timer fires
    // only once the dialog's own event loop runs. For the same reason `act` has to close the
    // dialog, or the test hangs. The variables it captures by reference stay valid, because the
    // test function is still waiting in that call.
    QTimer::singleShot(0, [act] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            ADD_FAILURE() << "no file dialog shown";
            // Another modal window is closed, so that the blocked call can return and the failure
            // is reported.
            if (QWidget *other = QApplication::activeModalWidget()) {
                other->close();
            }
            return;
        }
        act(dialog);
    });
}

// Types a name into the dialog's name field, as the operator does.
void TypeName(QFileDialog *dialog, const QString &name) {
    auto *edit = dialog->findChild<QLineEdit *>("fileNameEdit");
    ASSERT_NE(edit, nullptr);
    dialog->activateWindow();
    // A window becomes active only after events have been handled, and a field in an inactive
    // window does not have the focus, so the check of hasFocus below depends on this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
    edit->setFocus();
    ASSERT_TRUE(edit->hasFocus());
    edit->setText(name);
}

// The files the dialog offers in `folder` (folders left out).
QStringList Listed(QFileDialog *dialog, const QString &folder) {
    // Reads the dialog's own file model. The list is empty when there is no model, or when the
    // model has not loaded the folder yet, which is why ExpectListed calls this repeatedly.
    QStringList names;
    auto *model = dialog->findChild<QFileSystemModel *>();
    if (model == nullptr) {
        return names;
    }
    const QModelIndex parent = model->index(folder);
    for (int i = 0; i < model->rowCount(parent); ++i) {
        QModelIndex item = model->index(i, 0, parent);
        // A file model can show the files that the filter excludes as disabled rows instead of
        // hiding them, so only enabled rows count as offered.
        if (!model->isDir(item) && (model->flags(item) & Qt::ItemIsEnabled)) {
            names << model->fileName(item);
        }
    }
    // Sorted, so that the result does not depend on the dialog's order. Capitals come before small
    // letters: DATA.CSV, Mixed.TxT, noext.
    names.sort();
    return names;
}

// Runs the real Qt dialogs, without the main window, over a folder with a few small files. A test
// builds a request, schedules with WhenDialogShows what the operator would do, and then calls
// OpenFile or SaveFile, which returns whether a file was taken and writes the choice into the
// request.
class QtFileDialogsTest : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(dir_.Path().empty());
        // Extensions in small, capital and mixed letters, one that no text filter names, and a
        // name without a dot: the first open filter shows three of these files, the last one all
        // five.
        for (const char *name : {"prices.txt", "DATA.CSV", "Mixed.TxT", "notes.md", "noext"}) {
            WriteFile(dir_.Path() / name, "x");
        }
    }
    // Waits until the dialog has listed the folder as expected, then compares.
    void ExpectListed(QFileDialog *dialog, const QStringList &expected) {
        // The model loads folders in the background, so the list is polled for up to five seconds
        // while events are handled. The second comparison repeats the result only to print both
        // lists when they differ.
        bool listed = QTest::qWaitFor([&] { return Listed(dialog, dir_.Q()) == expected; }, 5000);
        EXPECT_TRUE(listed);
        EXPECT_EQ(S(Listed(dialog, dir_.Q())), S(expected));
    }

    QtDialogs qt_;
    QtTempDir dir_;
};

TEST_F(QtFileDialogsTest, OpenDialogMatchesPatternsWithoutRegardToCase) {
    // The initial folder is left empty, so the dialog has to take it from the file name.
    FileDialogRequest request{kOpenTitle, kOpenFilter, 1, dir_.Q("prices.txt"), {}, {}};
    QString title;
    WhenDialogShows([&](QFileDialog *dialog) {
        title = dialog->windowTitle();
        ExpectListed(dialog, {"DATA.CSV", "Mixed.TxT", "prices.txt"});
        // The Qt list counts from 0, so [1] is entry 2 of the request, the number expected back at
        // the end.
        dialog->selectNameFilter(QtNameFilters(kOpenFilter)[1]);
        ExpectListed(dialog, {"DATA.CSV", "Mixed.TxT", "noext", "notes.md", "prices.txt"});
        TypeName(dialog, "notes.md");
        // accept() is protected in QFileDialog but public in QDialog. The call through the base
        // class is virtual, so the file dialog's own version still runs.
        static_cast<QDialog *>(dialog)->accept();
    });
    ASSERT_TRUE(qt_.OpenFile(nullptr, request));
    EXPECT_EQ(S(title), S(kOpenTitle));
    EXPECT_EQ(S(request.fileName), S(dir_.Q("notes.md")));
    EXPECT_EQ(request.filterIndex, 2);
}

TEST_F(QtFileDialogsTest, OpenDialogTakesANameThatDoesNotExist) {
    FileDialogRequest request{kOpenTitle, kOpenFilter, 2, dir_.Q("prices.txt"), {}, {}};
    WhenDialogShows([&](QFileDialog *dialog) {
        // The dialog must hand over a missing name without a warning of its own; the open handler
        // is what reports that the file does not exist.
        TypeName(dialog, dir_.Q("typo.txt"));
        static_cast<QDialog *>(dialog)->accept();
    });
    ASSERT_TRUE(qt_.OpenFile(nullptr, request));
    EXPECT_EQ(S(request.fileName), S(dir_.Q("typo.txt")));
    EXPECT_EQ(request.filterIndex, 2);
}

TEST_F(QtFileDialogsTest, WithoutAFolderOrFileTheDialogStartsAtHome) {
    FileDialogRequest request{kOpenTitle, kOpenFilter, 1, {}, {}, {}};
    QString folder;
    WhenDialogShows([&](QFileDialog *dialog) {
        folder = dialog->directory().absolutePath();
        dialog->reject();
    });
    EXPECT_FALSE(qt_.OpenFile(nullptr, request));
    EXPECT_EQ(S(folder), S(QDir::homePath()));
    // Without this the test would prove nothing when it is run from the home folder.
    EXPECT_NE(S(folder), S(QDir::currentPath()));
}

// True when the text holds a Cyrillic letter.
bool Russian(const QString &text) {
    // The range runs from А to я. Ё and ё lie outside it, but one letter inside is enough.
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return c.unicode() >= 0x0410 && c.unicode() <= 0x044F; });
}

TEST_F(QtFileDialogsTest, DialogsSpeakRussianOnceQtsTranslationsAreLoaded) {
    ASSERT_TRUE(LoadQtTranslations(*qApp));
    FileDialogRequest request{kSaveTitle, kSaveFilter, 1, {}, dir_.Q(), {}};
    QStringList texts;
    WhenDialogShows([&](QFileDialog *dialog) {
        // These are the object names Qt gives the labels of its own, non-native dialog. A missing
        // one is reported as a failure, and the test still goes on to close the dialog.
        for (const char *name : {"fileNameLabel", "fileTypeLabel", "lookInLabel"}) {
            if (auto *label = dialog->findChild<QLabel *>(name)) {
                texts << label->text();
            } else {
                ADD_FAILURE() << "no " << name;
            }
        }
        if (auto *box = dialog->findChild<QDialogButtonBox *>("buttonBox")) {
            for (QAbstractButton *button : box->buttons()) {
                texts << button->text();
            }
        } else {
            ADD_FAILURE() << "no button box";
        }
        dialog->reject();
    });
    EXPECT_FALSE(qt_.SaveFile(nullptr, request));
    // The translations stay with this test.
    for (QTranslator *translator : qApp->findChildren<QTranslator *>()) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
    // Three labels and two buttons. This ASSERT comes after the translators are removed, so that
    // leaving the test here does not keep them installed.
    ASSERT_EQ(texts.size(), 5);
    for (const QString &text : texts) {
        EXPECT_TRUE(Russian(text)) << S(text);
    }
}

TEST_F(QtFileDialogsTest, TheDialogOffersTheGivenPlaces) {
    FileDialogRequest request{kOpenTitle, kOpenFilter, 1, {}, {}, {dir_.Q()}};
    QList<QUrl> places;
    WhenDialogShows([&](QFileDialog *dialog) {
        // The places are read while the dialog is still open; the check below allows for others
        // beside the given one.
        places = dialog->sidebarUrls();
        static_cast<QDialog *>(dialog)->reject();
    });
    EXPECT_FALSE(qt_.OpenFile(nullptr, request));
    EXPECT_TRUE(places.contains(QUrl::fromLocalFile(dir_.Q()))) << places.size();
}

TEST_F(QtFileDialogsTest, CancelLeavesTheRequestAlone) {
    // Entry 2 and a file name are set beforehand, so that a request reset to its defaults would be
    // noticed.
    FileDialogRequest request{kSaveTitle, kSaveFilter, 2, dir_.Q("prices.csv"), dir_.Q(), {}};
    WhenDialogShows([](QFileDialog *dialog) { dialog->reject(); });
    EXPECT_FALSE(qt_.SaveFile(nullptr, request));
    EXPECT_EQ(S(request.fileName), S(dir_.Q("prices.csv")));
    EXPECT_EQ(request.filterIndex, 2);
}

TEST_F(QtFileDialogsTest, SaveDialogStartsInTheGivenFolderWithTheLastName) {
    QtTempDir elsewhere;
    // The file name points to another folder than the initial folder. The initial folder wins, and
    // only the last part of the name is used: the dialog starts with prices.csv selected in dir_.
    FileDialogRequest request{kSaveTitle, kSaveFilter, 2, elsewhere.Q("prices.csv"), dir_.Q(), {}};
    QString title;
    QString folder;
    QStringList selected;
    WhenDialogShows([&](QFileDialog *dialog) {
        title = dialog->windowTitle();
        folder = dialog->directory().absolutePath();
        selected = dialog->selectedFiles();
        ExpectListed(dialog, {"DATA.CSV"});
        dialog->selectNameFilter(QtNameFilters(kSaveFilter)[0]);
        ExpectListed(dialog, {"Mixed.TxT", "prices.txt"});
        // An existing file is taken without a question: a question would show
        // inside accept().
        TypeName(dialog, "prices.txt");
        // Scheduled before accept(), because a question would block inside that call and only a
        // timer could still close it. If no question appears, the timer finds no modal window or
        // just the file dialog, and does nothing.
        QTimer::singleShot(0, [] {
            if (QWidget *question = QApplication::activeModalWidget();
                question != nullptr && qobject_cast<QFileDialog *>(question) == nullptr) {
                ADD_FAILURE() << "asked before overwriting";
                question->close();
            }
        });
        static_cast<QDialog *>(dialog)->accept();
    });
    ASSERT_TRUE(qt_.SaveFile(nullptr, request));
    EXPECT_EQ(S(title), S(kSaveTitle));
    EXPECT_EQ(S(folder), S(dir_.Q()));
    EXPECT_EQ(S(selected), S(QStringList({dir_.Q("prices.csv")})));
    EXPECT_EQ(S(request.fileName), S(dir_.Q("prices.txt")));
    // Entry 2 was asked for, but the filter was switched to the first one while the dialog was
    // open, and the request reports the entry in use at the end.
    EXPECT_EQ(request.filterIndex, 1);
}

}  // namespace
}  // namespace vedla::test
