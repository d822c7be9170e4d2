// AboutDialog: the About window.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace vedla {

class AboutDialog : public QDialog {
    Q_OBJECT
  public:
    explicit AboutDialog(QWidget *parent = nullptr);

    QPushButton *closeButton;  // "Закрыть"
    QLabel *textLabel;         // the product, its version and what it does

  public slots:
    void onCloseClicked();

  protected:
    void showEvent(QShowEvent *event) override;
};

}  // namespace vedla
