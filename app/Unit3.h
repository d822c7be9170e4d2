// TForm3: the record-error dialog of the table operations.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

class TForm3 : public QDialog {
    Q_OBJECT
  public:
    explicit TForm3(QWidget *parent = nullptr);

    QLabel *Label1;
    QPushButton *Button1;  // "Пропустить"
    QPushButton *Button2;  // "Завершить операцию"

  public slots:
    void Button1Click();
    void Button2Click();
};
