// The preview of an update of the table by article code: before anything changes, the
// articles whose cells change (old -> new), the codes the table does not have and the
// rows of the list passed over, with the choice to put the new codes into empty rows.
// "Применить" makes the update, "Отмена" (the default button, and Escape) leaves the
// table as it is.
#pragma once

#include <QDialog>

#include "app/Dialogs.h"

class QCheckBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QPushButton;

namespace vedla {

class MergePreviewDialog : public QDialog {
    Q_OBJECT
  public:
    explicit MergePreviewDialog(const MergePreviewRequest &request, QWidget *parent = nullptr);

    // The operator's choice to add the new codes.
    bool AddNew() const;

    QLabel *fileLabel;
    QLabel *summaryLabel;
    QLabel *refusalLabel;  // why the update cannot be made; hidden when it can
    QGroupBox *changesBox;
    QListWidget *changesList;
    QGroupBox *missingBox;
    QListWidget *missingList;
    QGroupBox *refusedBox;
    QListWidget *refusedList;
    QCheckBox *addNewBox;  // "Добавить новые коды в пустые записи"
    QPushButton *applyButton;
    QPushButton *cancelButton;

  private:
    // Shows the update as planned with or without the new codes.
    void ShowPreview(const MergePreview &preview);

    MergePreviewRequest request_;
};

}  // namespace vedla
