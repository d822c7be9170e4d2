// ConfirmDialog: the question before a write to or a clear of the cash register,
// with what the operator may choose about it: only the changed rows or the whole
// table, a backup read of the whole register first, and a read back after a write.
// Before a write it lists what changes in the register and the cells the register
// will hold otherwise than they stand; a click on such a cell answers "Нет" and asks
// for the cell to be shown. "Нет" is its default button, so Enter or Escape alone
// never starts anything.
#pragma once

#include <QDialog>
#include <QString>
#include <QStringList>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QCheckBox;
class QLabel;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace vedla {

class ConfirmDialog : public QDialog {
    Q_OBJECT
  public:
    explicit ConfirmDialog(QWidget *parent = nullptr);

    QLabel *messageLabel;
    QRadioButton *changedButton;  // only the changed rows
    QRadioButton *wholeButton;    // the whole table
    QCheckBox *backupBox;         // read the whole register into the history first
    QCheckBox *verifyBox;         // read back what was written and compare
    QPushButton *yesButton;       // "Да"
    QPushButton *noButton;        // "Нет", the default
    QListWidget *changeList;      // the records a write changes, a line each
    QLabel *heldLabel;            // "В 4 ячейках ЭККА запишет иначе"
    QListWidget *heldList;        // those cells: as typed → as the register will hold it
    QLabel *heldHint;             // what a click on one of them does

    // A cell of the grid: data row 1..3000, column 1..11.
    using Cell = std::pair<int, int>;

    // What a write would do with each choice: how many records it writes and, when
    // it would blank records that hold articles, the line that says so; how many
    // articles change and the list of the records it changes; the cells the register
    // will hold otherwise, each line with its cell.
    struct WriteScope {
        int records = 0;
        QString warning;
        QString changeLine;
        QStringList changes;
        QStringList held;
        std::vector<Cell> heldCells;
    };
    // Sets the dialog up for a write. `changed` is the scope of writing only the
    // changed rows, offered when `changedKnown` (the register's contents are known);
    // `knownTable` names the remembered table that scope goes by.
    void PrepareWrite(const QString &station, bool changedKnown, const WriteScope &changed,
                      const WriteScope &whole, const QString &knownTable = {});
    // Sets the dialog up for a clear; the backup read is ticked.
    void PrepareClear(const QString &station);

    // Shows the dialog modally; true when the operator chose "Да".
    bool Ask();

    bool OnlyChanged() const;
    bool Backup() const;
    bool Verify() const;
    // The cell whose held-otherwise line the operator clicked, which closed the
    // question as "Нет"; nothing when it was answered otherwise.
    std::optional<Cell> CellToShow() const { return cellToShow_; }

  private:
    void ShowScope();
    // The journal's line for the answer: "write confirmed: changed rows (17), read
    // back", "clear confirmed: backup read first", "write declined".
    std::string AnswerLine(bool yes) const;

    QString station_;
    QString knownTable_;
    WriteScope changed_;
    WriteScope whole_;
    bool write_ = false;
    bool changedOffered_ = false;
    std::optional<Cell> cellToShow_;
};

}  // namespace vedla
