// ConfirmDialog: the question before a write to or a clear of the cash register,
// with what the operator may choose about it: only the changed rows or the whole
// table, a backup read of the whole register first, and a read back after a write.
// "Нет" is its default button, so Enter or Escape alone never starts anything.
#pragma once

#include <QDialog>
#include <QString>
#include <string>

class QCheckBox;
class QLabel;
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

    // What a write would do with each choice: how many records it writes and, when
    // it would blank records that hold articles, the line that says so.
    struct WriteScope {
        int records = 0;
        QString warning;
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
};

}  // namespace vedla
