// RecordErrorDialog: asks whether a table operation goes on after a record failed.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace vedla {

class RecordErrorDialog : public QDialog {
    Q_OBJECT
  public:
    explicit RecordErrorDialog(QWidget *parent = nullptr);

    QLabel *messageLabel;
    QPushButton *skipButton;  // "Пропустить"
    QPushButton *endButton;   // "Завершить операцию"

    // Shows the dialog modally; true when the operator chose "Пропустить" (or closed
    // it), false for "Завершить операцию".
    bool AskToContinue();

  public slots:
    void onSkipClicked();
    void onEndClicked();

  private:
    bool endChosen_ = false;
};

}  // namespace vedla
