// Spreadsheets and price lists opened in the window, with scripted dialogs, against
// the spreadsheet fixtures of the table library: a whole table from a workbook, a price
// list that replaces the table or updates it by code (the preview first, one undo
// step), new codes into empty rows, the refusals, the sheet and column choices, and the
// table saved as a workbook and opened back.
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "app/MergePreviewDialog.h"
#include "app/PriceListDialogs.h"
#include "table/Cp1251.h"
#include "tests/app/FormsFixture.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TestCases.h"

namespace vedla::test {
namespace {

namespace fs = std::filesystem;

// QString holds UTF-16; the comparisons and failure messages here work on the UTF-8 bytes, so
// Cyrillic text prints readably.
std::string S(const QString &text) {
    return text.toStdString();
}
// Joined into one string, a single comparison checks the number, the order and the wording of the
// texts at once. An empty list gives an empty string.
std::string S(const QStringList &texts) {
    return texts.join(QStringLiteral(" | ")).toStdString();
}

// VEDLA_TABLE_FIXTURES is a folder given as a macro, not defined here. The full path returned is
// also what the window's file label is compared with.
QString Fixture(const char *name) {
    return QString::fromStdString((fs::path(VEDLA_TABLE_FIXTURES) / name).string());
}

// The grid's cell as UTF-8.
std::string Utf8Cell(const MainWindow *window, Column column, int row) {
    // The grid holds its text in code page 1251, as Row() writes it, while the literals of the
    // tests are UTF-8.
    return ToUtf8(window->articleGrid->Cell(column, row));
}

// The choices of the question a price list asks.
enum ListChoice { kUpdate = 0, kReplace = 1, kCancel = 2 };

// Opens files through the window's own button with scripted dialogs. A test fills the grid, queues
// an answer for each question it expects, clicks, and then looks at the questions recorded in
// `dialogs` and at the cells. The answers must be queued before the click, because the dialogs
// come up during it.
class PriceListWindow : public FormsTest {
  protected:
    // The base goes first: ClearGrid() works on the window that the base fixture provides.
    void SetUp() override {
        FormsTest::SetUp();
        ClearGrid();
    }

    // Starts a test from an empty, unchanged table. The changed mark is cleared last, since
    // opening a file over a changed table first asks whether to save it, and that question has no
    // answer queued here.
    void ClearGrid() {
        ArticleTable &table = window->articleGrid->Table();
        // Assigning through the reference replaces the contents of the grid's own table, so
        // headers and row numbers have to be written anew before the grid is told of the change.
        table = ArticleTable();
        table.WriteHeadersAndRowNumbers();
        window->articleGrid->CellsReplaced();
        window->SetTableChanged(false);
    }

    // A row of the grid: code, name, price, quantity, department (UTF-8).
    void Row(int row, const char *code, const char *name = "", const char *price = "",
             const char *quantity = "", const char *department = "") {
        // All five columns are written, so an argument left out empties its cell. Price, quantity
        // and department are stored without conversion and must be plain ASCII. The grid is not
        // told of the change: callers follow their last Row() with CellsReplaced().
        ArticleTable &table = window->articleGrid->Table();
        table.SetCell(Column::Code, row, ToCp1251(code));
        table.SetCell(Column::Name, row, ToCp1251(name));
        table.SetCell(Column::Price, row, price);
        table.SetCell(Column::Quantity, row, quantity);
        table.SetCell(Column::Department, row, department);
    }
    // The rows whose articles pricelist.xlsx names: 7, 1250 (as the list has it) and 42.
    void ArticlesOfTheList() {
        // Each row stands for one outcome of an update: code 7 meets "007" in the list and
        // changes, 1250 already has the list's values, and 42 changes although its quantity in the
        // list is empty. Rows 1 to 9 stay empty, so a new code would go into row 1.
        Row(10, "7", "Хлеб", "10.00", "1.000", "1");
        Row(20, "1250", "Молоко 2,5%", "8.00", "10.250", "2");
        Row(30, "42", "Сыр", "15.00", "4.000", "3");
        window->articleGrid->CellsReplaced();
        window->SetTableChanged(false);
    }

    // Opens `path` with "Открыть", answering the sheet question (when asked) and the
    // price list's question as scripted before.
    void Open(const QString &path) {
        // An answer to the file dialog is whether it was accepted, the path, and the number of the
        // chosen filter entry. The save test uses entry 4 for a workbook.
        dialogs.fileAnswers.push_back({true, path, 1});
        window->openButton->click();
    }
    // Opens the first sheet of pricelist.xlsx as an update by code.
    void OpenListForUpdate(ScriptedDialogs::MergeAnswer answer) {
        // Each kind of question has its own queue, so these lines need not follow the order of
        // asking. The merge answer holds two flags: apply the update, and add the new codes. If
        // the update is refused before its preview, that answer is left over.
        dialogs.sheetAnswers.push_back(0);
        dialogs.choiceAnswers.push_back(kUpdate);
        dialogs.mergeAnswers.push_back(answer);
        Open(Fixture("pricelist.xlsx"));
    }

    // Samples the cells that an update by the first sheet would change. The empty code in row 1
    // shows that no new code was placed in the first empty row.
    void ExpectArticlesOfTheListUnchanged() {
        EXPECT_EQ(Utf8Cell(window, Column::Name, 10), "Хлеб");
        EXPECT_EQ(Utf8Cell(window, Column::Price, 10), "10.00");
        EXPECT_EQ(Utf8Cell(window, Column::Quantity, 10), "1.000");
        EXPECT_EQ(Utf8Cell(window, Column::Price, 30), "15.00");
        EXPECT_EQ(Utf8Cell(window, Column::Code, 1), "");
    }

    // As a member it is built before SetUp() runs and destroyed after TearDown(), so the scripted
    // dialogs are there for the whole life of the test's window.
    ScriptedDialogs dialogs;
};

// The first and the last row are both checked, so that a load which stops early or shifts the rows
// is noticed.
TEST_F(PriceListWindow, AWorkbookOfTheWholeTableLoadsAsATextFileDoes) {
    Open(Fixture("table.xlsx"));

    EXPECT_TRUE(dialogs.questionChoices.empty()) << "a whole table asks nothing";
    EXPECT_TRUE(dialogs.messages.empty())
        << S(dialogs.messages.empty() ? QString() : dialogs.messages[0].text);
    EXPECT_EQ(Utf8Cell(window, Column::Code, 1), "1");
    EXPECT_EQ(Utf8Cell(window, Column::Name, 1), "Товар номер 1");
    EXPECT_EQ(Utf8Cell(window, Column::Price, 1), "1.50");
    EXPECT_EQ(Utf8Cell(window, Column::Quantity, 1), "1.000");
    EXPECT_EQ(Utf8Cell(window, Column::Aux1, 1), "100000");
    EXPECT_EQ(Utf8Cell(window, Column::Code, 3000), "3000");
    EXPECT_EQ(Utf8Cell(window, Column::Price, 3000), "0.50");
    // Compared without conversion: digits have the same bytes in code page 1251 and in UTF-8.
    EXPECT_EQ(window->articleGrid->Cell(Column::RowNumber, 3000), "3000");
    EXPECT_EQ(S(window->fileLabel->text()), S(Fixture("table.xlsx")));
    // Loading leaves an undo step behind and still counts as unchanged, because the table now
    // equals the file named in the label.
    EXPECT_FALSE(window->TableChanged());
    // One step, as a text file's import.
    window->articleGrid->Undo();
    EXPECT_EQ(Utf8Cell(window, Column::Code, 1), "");
}

// The same price list as an Office Open XML and as an OpenDocument workbook.
struct ListFile {
    // Becomes the suffix of the test's name through CaseName, so it must be unique in the suite
    // and made of letters, digits or underscores, as GoogleTest demands.
    const char *name;
    const char *file;
};

// PriceListWindow is already a GoogleTest fixture, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second ::testing::Test base.
class PriceListReplace : public PriceListWindow, public ::testing::WithParamInterface<ListFile> {};

TEST_P(PriceListReplace, APriceListReplacesTheTableInTheListsOrder) {
    // Rows 10, 20 and 30 are filled first so that the replacement shows: their old contents have
    // to be gone afterwards.
    ArticlesOfTheList();
    dialogs.sheetAnswers.push_back(0);
    dialogs.choiceAnswers.push_back(kReplace);
    Open(Fixture(GetParam().file));

    ASSERT_EQ(dialogs.questionChoices.size(), 1u);
    // The order of the buttons is what ListChoice counts: "Обновить по коду" is 0, "Заменить
    // таблицу" 1 and "Отмена" 2. A change of this order needs the enum changed with it.
    EXPECT_EQ(S(dialogs.questionChoices[0]), "Обновить по коду | Заменить таблицу | Отмена");
    EXPECT_TRUE(dialogs.mergeRequests.empty()) << "a replace shows no update preview";
    // Text codes keep their leading zeros and lose their blanks; the list's order.
    EXPECT_EQ(Utf8Cell(window, Column::Code, 1), "007");
    EXPECT_EQ(Utf8Cell(window, Column::Name, 1), "Хлеб пшеничный");
    EXPECT_EQ(Utf8Cell(window, Column::Price, 1), "12.50");
    EXPECT_EQ(Utf8Cell(window, Column::Quantity, 1), "3.000");
    EXPECT_EQ(Utf8Cell(window, Column::Code, 2), "1250");
    EXPECT_EQ(Utf8Cell(window, Column::Quantity, 2), "10.250");
    EXPECT_EQ(Utf8Cell(window, Column::Code, 3), "42");
    EXPECT_EQ(Utf8Cell(window, Column::Name, 3), "Сыр «Российский»");
    EXPECT_EQ(Utf8Cell(window, Column::Code, 4), "100001");
    EXPECT_EQ(Utf8Cell(window, Column::Price, 4), "99.90");
    // The list has four articles, so the row after them is the first empty one.
    EXPECT_EQ(Utf8Cell(window, Column::Code, 5), "");
    // The rows the list does not reach are empty: the table was replaced.
    EXPECT_EQ(Utf8Cell(window, Column::Code, 10), "");
    // The list has no department column; a replaced table leaves that column empty instead of
    // keeping anything.
    EXPECT_EQ(Utf8Cell(window, Column::Department, 1), "");
    // After a replacement the table belongs to the list's file, unlike after an update, which
    // leaves the label alone.
    EXPECT_EQ(S(window->fileLabel->text()), S(Fixture(GetParam().file)));
}

// Both formats run through the same expectations, so the two readers have to deliver identical
// cells.
INSTANTIATE_TEST_SUITE_P(Workbooks, PriceListReplace,
                         ::testing::Values(ListFile{"Xlsx", "pricelist.xlsx"},
                                           ListFile{"Ods", "pricelist.ods"}),
                         CaseName<ListFile>);

TEST_F(PriceListWindow, AnUpdateChangesTheListsColumnsOfItsCodesAsOneUndoStep) {
    ArticlesOfTheList();
    // A name that no fixture has, so the check below can tell a label left alone from one set to
    // the list's path.
    window->fileLabel->setText(QStringLiteral("table.txt"));
    // The count is taken relative to this point, so steps already on the stack do not matter.
    const int steps = window->articleGrid->UndoStack().count();
    OpenListForUpdate({true, false});

    ASSERT_EQ(dialogs.mergeRequests.size(), 1u);
    // "007" is code 7; the cells the list leaves empty stay; columns it lacks stay.
    EXPECT_EQ(Utf8Cell(window, Column::Name, 10), "Хлеб пшеничный");
    EXPECT_EQ(Utf8Cell(window, Column::Price, 10), "12.50");
    EXPECT_EQ(Utf8Cell(window, Column::Quantity, 10), "3.000");
    EXPECT_EQ(Utf8Cell(window, Column::Department, 10), "1");
    // Leading zeros are ignored when codes are matched, but the table's own spelling of the code
    // is kept: "7" does not turn into "007".
    EXPECT_EQ(Utf8Cell(window, Column::Code, 10), "7");
    EXPECT_EQ(Utf8Cell(window, Column::Price, 20), "8.00");
    EXPECT_EQ(Utf8Cell(window, Column::Price, 30), "15.75");
    EXPECT_EQ(Utf8Cell(window, Column::Name, 30), "Сыр «Российский»");
    EXPECT_EQ(Utf8Cell(window, Column::Quantity, 30), "4.000");
    EXPECT_EQ(Utf8Cell(window, Column::Code, 1), "") << "new codes are not added unasked";
    // The table stays the file's, changed as by the operator's edits.
    EXPECT_TRUE(window->TableChanged());
    EXPECT_EQ(S(window->fileLabel->text()), "table.txt");

    // An assertion, because Undo() below takes back one step and the checks after it mean
    // something only if the whole update is that step.
    ASSERT_EQ(window->articleGrid->UndoStack().count(), steps + 1);
    window->articleGrid->Undo();
    ExpectArticlesOfTheListUnchanged();
    // The shared helper does not look at this name, which the update did change.
    EXPECT_EQ(Utf8Cell(window, Column::Name, 30), "Сыр");
    window->articleGrid->Redo();
    EXPECT_EQ(Utf8Cell(window, Column::Price, 30), "15.75");
}

TEST_F(PriceListWindow, ThePreviewListsChangesMissingCodesAndCountsBeforeAnythingChanges) {
    ArticlesOfTheList();
    OpenListForUpdate({false, false});  // "Отмена"

    ASSERT_EQ(dialogs.mergeRequests.size(), 1u);
    // The request carries two finished previews, one without the new codes and one with them, so
    // the dialog can switch between them.
    const MergePreviewRequest &request = dialogs.mergeRequests[0];
    EXPECT_EQ(S(request.fileName), S(Fixture("pricelist.xlsx")));
    const MergePreview &preview = request.byCode;
    EXPECT_TRUE(preview.refusal.isEmpty()) << S(preview.refusal);
    // Codes 7 and 42 change; 1250 is in the list too but has equal values, so it is counted in the
    // summary and not listed.
    ASSERT_EQ(preview.changes.size(), 2) << S(preview.changes);
    EXPECT_TRUE(preview.changes[0].startsWith("Запись 10, код 7 «Хлеб пшеничный»: "))
        << S(preview.changes[0]);
    // Each part is sought on its own, so the order of the columns within the line is left open.
    for (const char *part :
         {"Название Хлеб → Хлеб пшеничный", "Цена 10.00 → 12.50", "Количество 1.000 → 3.000"}) {
        EXPECT_TRUE(preview.changes[0].contains(QString::fromUtf8(part))) << part;
    }
    // The article's name ends with a guillemet of its own, hence the two closing ones in a row.
    EXPECT_TRUE(preview.changes[1].startsWith("Запись 30, код 42 «Сыр «Российский»»: "))
        << S(preview.changes[1]);
    EXPECT_TRUE(preview.changes[1].contains("Цена 15.00 → 15.75")) << S(preview.changes[1]);
    EXPECT_FALSE(preview.changes[1].contains("Количество")) << "an empty cell changes nothing";
    EXPECT_EQ(S(preview.missing), "Строка 6 списка: код 100001");
    EXPECT_TRUE(preview.refused.isEmpty()) << S(preview.refused);
    // The list's four articles add up: 2 changed, 1 unchanged and 1 missing, with none refused.
    EXPECT_EQ(S(preview.summary),
              "Изменятся записей: 2, из них новых: 0. Без изменений: 1. Кодов нет в таблице: 1. "
              "Строк не принято: 0.");
    // With the new codes: the first empty row, named in the preview.
    EXPECT_EQ(S(request.addingNew.missing), "Строка 6 списка: код 100001 → запись 1");
    // The two changes from above and the new article for row 1.
    ASSERT_EQ(request.addingNew.changes.size(), 3) << S(request.addingNew.changes);

    // Cancelled: nothing changed.
    ExpectArticlesOfTheListUnchanged();
    EXPECT_FALSE(window->TableChanged());
}

TEST_F(PriceListWindow, NewCodesGoIntoEmptyRowsWhenAsked) {
    ArticlesOfTheList();
    Row(1, "3", "Соль");  // the first empty row is the second
    window->articleGrid->CellsReplaced();
    OpenListForUpdate({true, true});

    EXPECT_EQ(Utf8Cell(window, Column::Code, 2), "100001");
    EXPECT_EQ(Utf8Cell(window, Column::Name, 2), "Кофе молотый");
    EXPECT_EQ(Utf8Cell(window, Column::Price, 2), "99.90");
    EXPECT_EQ(Utf8Cell(window, Column::Quantity, 2), "0.500");
    EXPECT_EQ(Utf8Cell(window, Column::Price, 10), "12.50");
    // One new code was added, so the next row stays empty.
    EXPECT_EQ(Utf8Cell(window, Column::Code, 3), "");
    // The single step takes back the added article together with the changed prices.
    window->articleGrid->Undo();
    EXPECT_EQ(Utf8Cell(window, Column::Code, 2), "");
    EXPECT_EQ(Utf8Cell(window, Column::Price, 10), "10.00");
}

TEST_F(PriceListWindow, NewCodesWithoutRoomAreRefusedAndNothingChanges) {
    ArticleTable &table = window->articleGrid->Table();
    // Fills each row with a different code, 5001 in row 1, 5002 in row 2 and so on. They must
    // differ, as a code found twice refuses the update for another reason.
    for (int row = 1; row <= kRecordCount; ++row) {
        table.SetCell(Column::Code, row, std::to_string(5000 + row));
    }
    // Row 10 swaps 5010 for a code of the list, so the update has a change it could make even
    // though the new code finds no room.
    table.SetCell(Column::Code, 10, "7");
    table.SetCell(Column::Price, 10, "10.00");
    window->articleGrid->CellsReplaced();
    const int steps = window->articleGrid->UndoStack().count();
    OpenListForUpdate({true, true});

    ASSERT_EQ(dialogs.mergeRequests.size(), 1u);
    // The same list can be applied without its new codes; the lack of room blocks the second
    // preview alone.
    EXPECT_TRUE(dialogs.mergeRequests[0].byCode.refusal.isEmpty());
    EXPECT_FALSE(dialogs.mergeRequests[0].addingNew.refusal.isEmpty())
        << "the preview says there is no room before it is applied";
    // The scripted answer applies with new codes although the preview refuses that, so the refusal
    // here comes from the window itself, not from the dialog's disabled button.
    ASSERT_FALSE(dialogs.messages.empty());
    EXPECT_TRUE(dialogs.messages.back().text.startsWith("Таблица не обновлена.\n"))
        << S(dialogs.messages.back().text);
    // The change of code 7 was possible by itself, but an update is applied whole or not at all.
    EXPECT_EQ(Utf8Cell(window, Column::Price, 10), "10.00");
    EXPECT_EQ(window->articleGrid->UndoStack().count(), steps);
}

TEST_F(PriceListWindow, ACodeInTwoRowsOfTheTableRefusesTheUpdateNamingThem) {
    ArticlesOfTheList();
    Row(40, "7", "Хлеб второй", "11.00");
    window->articleGrid->CellsReplaced();
    // Cleared again after the extra row, so the last check of this test speaks about the update
    // alone.
    window->SetTableChanged(false);
    const int steps = window->articleGrid->UndoStack().count();
    OpenListForUpdate({true, false});

    // With code 7 in rows 10 and 40 it is undecided which row the list means, so the update ends
    // before a preview is made.
    EXPECT_TRUE(dialogs.mergeRequests.empty()) << "a refused update shows no preview";
    ASSERT_FALSE(dialogs.messages.empty());
    const QString text = dialogs.messages.back().text;
    EXPECT_TRUE(text.startsWith("Таблица не обновлена.\n")) << S(text);
    EXPECT_TRUE(text.contains("10") && text.contains("40")) << S(text);
    ExpectArticlesOfTheListUnchanged();
    EXPECT_EQ(Utf8Cell(window, Column::Price, 40), "11.00");
    EXPECT_EQ(window->articleGrid->UndoStack().count(), steps);
    EXPECT_FALSE(window->TableChanged());
}

TEST_F(PriceListWindow, TheSheetChosenIsTheOneRead) {
    ArticlesOfTheList();
    // Sheets are numbered from 0.
    dialogs.sheetAnswers.push_back(1);  // "Остатки": code and quantity
    dialogs.choiceAnswers.push_back(kUpdate);
    dialogs.mergeAnswers.push_back({true, false});
    Open(Fixture("pricelist.xlsx"));

    ASSERT_EQ(dialogs.sheetRequests.size(), 1u);
    EXPECT_EQ(S(dialogs.sheetRequests[0].sheets), "Цены | Остатки");
    // The first sheet would have given 3.000 here and 12.50 as the price, so these cells show
    // which sheet was read.
    EXPECT_EQ(Utf8Cell(window, Column::Quantity, 10), "5.000");
    EXPECT_EQ(Utf8Cell(window, Column::Price, 10), "10.00");
    EXPECT_EQ(Utf8Cell(window, Column::Name, 10), "Хлеб");
}

TEST_F(PriceListWindow, CancellingTheSheetChoiceOpensNothing) {
    ArticlesOfTheList();
    // A negative number is the cancelled choice. No further answers are queued, since nothing
    // should be asked after it.
    dialogs.sheetAnswers.push_back(-1);
    Open(Fixture("pricelist.xlsx"));

    EXPECT_EQ(dialogs.sheetRequests.size(), 1u);
    EXPECT_TRUE(dialogs.questionChoices.empty());
    EXPECT_TRUE(dialogs.messages.empty());
    ExpectArticlesOfTheListUnchanged();
}

TEST_F(PriceListWindow, AColumnChoiceIsRememberedForFilesOfThatHeaderInANewWindow) {
    Row(5, "42", "Батон", "10.00");
    window->articleGrid->CellsReplaced();
    // "Номенклатурный номер" is the code, "Розничная" the price, "Поставщик" not used.
    dialogs.columnAnswers.push_back({ColumnIndex(Column::Code), ColumnIndex(Column::Price), 0});
    dialogs.choiceAnswers.push_back(kUpdate);
    dialogs.mergeAnswers.push_back({true, false});
    Open(Fixture("unknown-headings.xlsx"));

    ASSERT_EQ(dialogs.columnRequests.size(), 1u);
    const ColumnChoiceRequest &request = dialogs.columnRequests[0];
    EXPECT_EQ(S(request.headings), "Номенклатурный номер | Розничная | Поставщик");
    // The list has one entry per column index, with "не использовать" at 0, so ColumnIndex() can
    // be used on it directly.
    ASSERT_EQ(request.columns.size(), kColumnCount);
    EXPECT_EQ(S(request.columns[0]), "не использовать");
    EXPECT_EQ(S(request.columns[ColumnIndex(Column::Price)]), "Цена");
    EXPECT_EQ(Utf8Cell(window, Column::Price, 5), "15.50");
    EXPECT_EQ(Utf8Cell(window, Column::Name, 5), "Батон") << "the unused column changes nothing";

    // A new window with the same settings file asks no more.
    window->close();
    // The fixture's `window` still points to the first window, so Open() cannot be used; the
    // answers are queued and the button clicked by hand. No column answer is queued, as none
    // should be needed.
    MainWindow second;
    second.show();
    second.articleGrid->Table().SetCell(Column::Code, 8, "42");
    second.articleGrid->Table().SetCell(Column::Price, 8, "1.00");
    second.articleGrid->CellsReplaced();
    dialogs.choiceAnswers.push_back(kUpdate);
    dialogs.mergeAnswers.push_back({true, false});
    dialogs.fileAnswers.push_back({true, Fixture("unknown-headings.xlsx"), 1});
    second.openButton->click();

    // Still the one request of the first window.
    EXPECT_EQ(dialogs.columnRequests.size(), 1u) << "the choice is remembered";
    EXPECT_EQ(dialogs.mergeRequests.size(), 2u);
    EXPECT_EQ(ToUtf8(second.articleGrid->Cell(Column::Price, 8)), "15.50");
}

TEST_F(PriceListWindow, ACancelledColumnChoiceOpensNothingAndIsNotRemembered) {
    Row(5, "42", "Батон", "10.00");
    window->articleGrid->CellsReplaced();
    // An empty vector is the cancelled choice, which differs from a vector of zeros, where all
    // headings are left unused.
    dialogs.columnAnswers.push_back({});  // "Отмена"
    Open(Fixture("unknown-headings.xlsx"));
    dialogs.columnAnswers.push_back({});
    Open(Fixture("unknown-headings.xlsx"));

    // The second opening asks again, which shows that the cancelled choice was not stored.
    EXPECT_EQ(dialogs.columnRequests.size(), 2u);
    EXPECT_TRUE(dialogs.questionChoices.empty());
    EXPECT_EQ(Utf8Cell(window, Column::Price, 5), "10.00");
}

TEST_F(PriceListWindow, ARefusedWorkbookNamesTheCellAndChangesNothing) {
    ArticlesOfTheList();
    // A marker text: if it survives, the refused file never became the table's file.
    window->fileLabel->setText(QStringLiteral("before"));
    Open(Fixture("bad-date.xlsx"));

    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(S(dialogs.messages[0].caption), "Неверный формат файла");
    EXPECT_TRUE(dialogs.messages[0].text.startsWith("Ошибка чтения данных в файле\n"))
        << S(dialogs.messages[0].text);
    EXPECT_TRUE(dialogs.messages[0].text.contains("B4")) << S(dialogs.messages[0].text);
    // The file is refused while it is read, before the question of updating or replacing comes up.
    EXPECT_TRUE(dialogs.questionChoices.empty());
    ExpectArticlesOfTheListUnchanged();
    EXPECT_EQ(S(window->fileLabel->text()), "before");
}

TEST_F(PriceListWindow, ATableSavedAsAWorkbookOpensBackTheSame) {
    // The values are ones a workbook could spoil: a code with leading zeros, guillemets, an
    // article in the last row, and trailing zeros in prices and quantities.
    Row(1, "007", "Хлеб «Бородинский»", "12.50", "3.000", "1");
    Row(2, "1250", "Молоко", "8.00", "10.250", "2");
    window->articleGrid->Table().SetCell(Column::Aux1, 2, "x");
    Row(3000, "9999", "Последний", "0.10", "0.001", "4");
    window->articleGrid->CellsReplaced();
    const fs::path dir = fs::temp_directory_path() / "pricelist-window-save";
    // Files left by an earlier run would make the checks for existing names meaningless.
    fs::remove_all(dir);
    fs::create_directories(dir);
    const QString chosen = QString::fromStdString((dir / "prices").string());
    dialogs.fileAnswers.push_back({true, chosen, 4});  // "Таблица Excel (*.xlsx)"
    window->saveButton->click();

    const fs::path saved = dir / "prices.xlsx";
    ASSERT_TRUE(fs::exists(saved));
    std::ifstream in(saved, std::ios::binary);
    const std::string head(std::istreambuf_iterator<char>(in), {});
    // An .xlsx workbook is a ZIP archive, and those begin with the letters PK.
    EXPECT_EQ(head.substr(0, 2), "PK") << "a workbook, not a text file";
    EXPECT_FALSE(fs::exists(dir / "prices")) << "the name takes the entry's extension";
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_FALSE(window->TableChanged());

    // It has to be a copy: ClearGrid() empties the grid's table in place, and a reference would
    // then compare the loaded cells with themselves.
    const ArticleTable before = window->articleGrid->Table();
    ClearGrid();
    Open(QString::fromStdString(saved.string()));
    EXPECT_TRUE(dialogs.questionChoices.empty()) << "the saved table is a whole table";
    // The three filled rows and an empty neighbour of each end, so rows that slip by one are
    // noticed.
    for (int row : {1, 2, 3, 2999, 3000}) {
        for (int col = 1; col < kColumnCount; ++col) {
            EXPECT_EQ(window->articleGrid->Cell(col, row), before.Cell(col, row))
                << "row " << row << " column " << col;
        }
    }
    fs::remove_all(dir);
}

// What the column choice refuses.
struct ColumnChoiceCase {
    const char *name;
    // One entry per heading, as an index into the request's columns; 0 leaves the heading unused.
    std::vector<int> chosen;
    bool taken;
};

// Needs no window: the rule is a plain function of the request, tested by itself.
class ColumnChoice : public ::testing::TestWithParam<ColumnChoiceCase> {};

TEST_P(ColumnChoice, TakesOneCodeColumnAndNoColumnTwice) {
    ColumnChoiceRequest request;
    request.headings = {"a", "b", "c"};
    request.columns << "не использовать";
    // Names each column by its own index, so the numbers in the cases are the ones a refusal can
    // name.
    for (int i = 1; i < kColumnCount; ++i) {
        request.columns << QString::number(i);
    }
    request.chosen = GetParam().chosen;
    // An empty text means the choice is accepted.
    EXPECT_EQ(ColumnChoiceProblem(request).isEmpty(), GetParam().taken)
        << S(ColumnChoiceProblem(request));
}

// Index 1 is the code and 3 the price. Repeated zeros are no conflict, as "CodeAlone" shows;
// "NothingUsed" fails because it has no code.
INSTANTIATE_TEST_SUITE_P(Cases, ColumnChoice,
                         ::testing::Values(ColumnChoiceCase{"CodeAndPrice", {1, 3, 0}, true},
                                           ColumnChoiceCase{"CodeAlone", {0, 1, 0}, true},
                                           ColumnChoiceCase{"NoCode", {2, 3, 0}, false},
                                           ColumnChoiceCase{"NothingUsed", {0, 0, 0}, false},
                                           ColumnChoiceCase{"CodeTwice", {1, 1, 3}, false},
                                           ColumnChoiceCase{"PriceTwice", {1, 3, 3}, false}),
                         CaseName<ColumnChoiceCase>);

// The preview dialog itself.
class MergePreviewDialogTest : public ::testing::Test {
  protected:
    // Both previews list the same rows and differ in the refusal alone, so whatever changes when
    // the box is ticked comes from that refusal.
    MergePreviewDialogTest() {
        request.fileName = "/tmp/prices.xlsx";
        request.byCode.summary = "two changes";
        request.byCode.changes = {"Запись 10: a", "Запись 30: b"};
        request.byCode.missing = {"Строка 6 списка: код 100001"};
        request.addingNew = request.byCode;
        request.addingNew.refusal = "Обновить нельзя: no room";
    }
    MergePreviewRequest request;
};

TEST_F(MergePreviewDialogTest, ShowsTheListsAndRefusesToApplyWithoutRoom) {
    // The dialog is never shown, so the checks use isHidden(); isVisible() would be false for its
    // children whatever their state.
    MergePreviewDialog dialog(request);
    EXPECT_EQ(S(dialog.windowTitle()), "Обновление таблицы по коду");
    EXPECT_EQ(S(dialog.changesBox->title()), "Изменятся (2)");
    EXPECT_EQ(dialog.changesList->count(), 2);
    EXPECT_EQ(S(dialog.changesList->item(1)->text()), "Запись 30: b");
    EXPECT_EQ(S(dialog.missingBox->title()), "Нет в таблице (1)");
    EXPECT_TRUE(dialog.refusedBox->isHidden()) << "no refused rows, no list";
    EXPECT_TRUE(dialog.cancelButton->isDefault()) << "Enter starts nothing";
    EXPECT_EQ(S(dialog.applyButton->text()), "Применить");
    EXPECT_TRUE(dialog.applyButton->isEnabled());
    EXPECT_TRUE(dialog.refusalLabel->isHidden());

    dialog.addNewBox->setChecked(true);
    EXPECT_TRUE(dialog.AddNew());
    EXPECT_FALSE(dialog.refusalLabel->isHidden());
    EXPECT_EQ(S(dialog.refusalLabel->text()), "Обновить нельзя: no room");
    EXPECT_FALSE(dialog.applyButton->isEnabled());

    // Unticking brings back the preview without a refusal, so a refusal does not block the button
    // for good.
    dialog.addNewBox->setChecked(false);
    EXPECT_TRUE(dialog.applyButton->isEnabled());
}

TEST_F(MergePreviewDialogTest, NothingToApplyLeavesOnlyCancel) {
    request.byCode.changes.clear();
    request.byCode.missing.clear();
    // Copied anew to drop the fixture's refusal: the button must be disabled because there is
    // nothing to change, not because of a refusal.
    request.addingNew = request.byCode;
    MergePreviewDialog dialog(request);
    EXPECT_FALSE(dialog.applyButton->isEnabled());
    EXPECT_FALSE(dialog.addNewBox->isEnabled()) << "no codes to add";
}

}  // namespace
}  // namespace vedla::test
