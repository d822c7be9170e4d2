// TForm2: the About window.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

class TForm2 : public QDialog {
    Q_OBJECT
  public:
    explicit TForm2(QWidget *parent = nullptr);

    // Both widgets are created in the constructor as children of the dialog, which deletes them
    // with itself.
    QPushButton *Button1;  // "Закрыть"
    QLabel *Label1;

  public slots:
    void Button1Click();

  protected:
    void showEvent(QShowEvent *event) override;
};
