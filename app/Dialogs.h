// The one interface through which handlers talk to the operator: message boxes,
// file dialogs and the modal display of the program's own dialogs.
//
// The program uses QtDialogs; tests install a scripted implementation that records
// what was shown and answers from a script.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

class QDialog;
class QWidget;

namespace vedla {

enum class MsgIcon { None, Warning, Error };
enum class MsgButtons {
    Ok,
    OkCancel,
    YesNo,           // Yes is the default button
    YesNoDefaultNo,  // No is the default button
    YesNoCancel,     // Yes is the default button
};
enum class MsgAnswer { Ok, Cancel, Yes, No };

// The caption of the program's own message boxes.
inline QString ProgramCaption() {
    return QStringLiteral("VedlaPrg");
}

// A file dialog as the handlers describe it. The filter list is written the way the
// program states it: "description|patterns|description|patterns...", patterns
// separated by ";". Matching of patterns ignores case.
struct FileDialogRequest {
    QString title;
    QString filter;
    int filterIndex = 1;  // in: the entry to preselect; out: the entry chosen (from 1)
    QString fileName;     // in: the name to preselect; out: the full path chosen
    QString initialDir;   // empty: the dialog opens where the system puts it
    QStringList places;   // folders offered among the dialog's places, besides the usual
};

// The sheet of a workbook to open, when it has several.
struct SheetChoiceRequest {
    QString fileName;    // the workbook, as the open dialog returned it
    QStringList sheets;  // the sheets' names in the workbook's order
    int chosen = 0;      // in: the sheet to preselect; out: the sheet chosen
};

// The columns of a price list whose header names no column of the table: for each
// heading, the column of the table it stands for.
struct ColumnChoiceRequest {
    QString fileName;
    QStringList headings;  // the header row, in the file's order ("" for an empty cell)
    QStringList columns;   // the choices: "не использовать", then the eleven captions
    std::vector<int> chosen;  // per heading, an index into `columns`: in, the guess;
                              // out, the choice (the code column is chosen once)
};

// What an update of the table by article code would do, as the operator reads it.
struct MergePreview {
    QString refusal;      // not empty: the update cannot be made, and why
    QString summary;      // one line of counts
    QStringList changes;  // the articles whose cells change (old -> new)
    QStringList missing;  // the codes of the list that the table does not have
    QStringList refused;  // the rows of the list passed over, with their reasons
};

// The preview shown before an update by code: the update as planned, and the same
// with the codes the table does not have put into empty rows.
struct MergePreviewRequest {
    QString fileName;
    MergePreview byCode;
    MergePreview addingNew;
    bool addNew = false;  // out: the operator chose to add the new codes
};

class Dialogs {
  public:
    virtual ~Dialogs() = default;

    virtual MsgAnswer Message(QWidget *parent, const QString &text, const QString &caption,
                              MsgIcon icon, MsgButtons buttons) = 0;
    // A question answered by one of `choices`, each a button; `defaultChoice` is the
    // default button, and the last choice is also what Escape answers. Returns the
    // index of the choice made.
    virtual int Choose(QWidget *parent, const QString &text, const QString &caption, MsgIcon icon,
                       const QStringList &choices, int defaultChoice) = 0;
    // Both return false when the operator cancels; the request is then unchanged.
    virtual bool OpenFile(QWidget *parent, FileDialogRequest &request) = 0;
    virtual bool SaveFile(QWidget *parent, FileDialogRequest &request) = 0;
    // Shows a dialog of the program modally and returns when it has been closed.
    virtual void ShowModal(QDialog *dialog) = 0;
    // The questions of opening a spreadsheet or a price list. Each returns false when
    // the operator cancels (the request's answer then means nothing); an implementation
    // that does not ask answers as a cancel.
    virtual bool ChooseSheet(QWidget *parent, SheetChoiceRequest &request);
    virtual bool ChooseColumns(QWidget *parent, ColumnChoiceRequest &request);
    // True when the operator applies the update (with `addNew` as chosen).
    virtual bool ConfirmMerge(QWidget *parent, MergePreviewRequest &request);
};

class QtDialogs : public Dialogs {
  public:
    MsgAnswer Message(QWidget *parent, const QString &text, const QString &caption, MsgIcon icon,
                      MsgButtons buttons) override;
    int Choose(QWidget *parent, const QString &text, const QString &caption, MsgIcon icon,
               const QStringList &choices, int defaultChoice) override;
    bool OpenFile(QWidget *parent, FileDialogRequest &request) override;
    bool SaveFile(QWidget *parent, FileDialogRequest &request) override;
    void ShowModal(QDialog *dialog) override;
    bool ChooseSheet(QWidget *parent, SheetChoiceRequest &request) override;
    bool ChooseColumns(QWidget *parent, ColumnChoiceRequest &request) override;
    bool ConfirmMerge(QWidget *parent, MergePreviewRequest &request) override;
};

// The implementation in use (QtDialogs unless a test has installed another), behind
// a front that puts every message and its answer into the journal.
Dialogs &CurrentDialogs();
// Installs an implementation (not owned); nullptr returns to QtDialogs.
void SetDialogs(Dialogs *dialogs);

}  // namespace vedla
