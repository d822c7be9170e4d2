// The one interface through which handlers talk to the operator: message boxes,
// file dialogs and the modal display of the program's own dialogs.
//
// The program uses QtDialogs; tests install a scripted implementation that records
// what was shown and answers from a script.
#pragma once

#include <QString>
#include <QStringList>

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
};

// The implementation in use (QtDialogs unless a test has installed another), behind
// a front that puts every message and its answer into the journal.
Dialogs &CurrentDialogs();
// Installs an implementation (not owned); nullptr returns to QtDialogs.
void SetDialogs(Dialogs *dialogs);

}  // namespace vedla
