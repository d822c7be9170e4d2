// AboutDialog: the About window.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

class AboutDialog : public QDialog {
    Q_OBJECT
  public:
    explicit AboutDialog(QWidget *parent = nullptr);

    QPushButton *closeButton;  // "Закрыть"
    QLabel *portLabel;

  public slots:
    void onCloseClicked();

  protected:
    void showEvent(QShowEvent *event) override;
};
