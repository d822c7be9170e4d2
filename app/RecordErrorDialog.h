// RecordErrorDialog: the record-error dialog of the table operations.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

class RecordErrorDialog : public QDialog {
    Q_OBJECT
  public:
    explicit RecordErrorDialog(QWidget *parent = nullptr);

    QLabel *portLabel;
    QPushButton *closeButton;  // "Пропустить"
    QPushButton *saveButton;   // "Завершить операцию"

  public slots:
    void onCloseClicked();
    void onSaveClicked();
};
