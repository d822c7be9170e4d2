/*
 * Builds a small fixed-size modal dialog of one text label and one closing button, and recentres
 * it on the parent window from showEvent. The constructor does all the setup, so the click handler
 * only closes.
 */
#include "app/Unit2.h"

#include <QLabel>
#include <QPushButton>

#include "app/Application.h"

using vedla::DesignFont;

TForm2::TForm2(QWidget *parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setWindowTitle(QStringLiteral("О программе"));
    setFont(DesignFont(11));
    setFixedSize(290, 142);
    setModal(true);

    Button1 = new QPushButton(QStringLiteral("Закрыть"), this);
    Button1->setGeometry(208, 112, 75, 25);
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter would then press
    // this one.
    Button1->setAutoDefault(false);

    Label1 = new QLabel(this);
    Label1->setFont(DesignFont(12));
    Label1->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    Label1->setGeometry(0, 0, 290, 104);
    Label1->setText(
        QStringLiteral("ПО Listora Версия 1.0\n"
                       "\n"
                       "Программирование/считывание \n"
                       "таблицы артикулов \n"
                       "ЭККА Ведла (2005)\n"
                       "\n"
                       "Проект vedlaprg для Linux, 2026"));

    connect(Button1, &QPushButton::clicked, this, &TForm2::Button1Click);
}

void TForm2::Button1Click() {
    close();
}

void TForm2::showEvent(QShowEvent *event) {
    // Centred over the main window every time it opens, wherever that window is.
    if (QWidget *main = parentWidget()) {
        const QRect over = main->frameGeometry();
        const QSize outer = frameGeometry().size();
        // move takes the frame's top-left corner, hence the half sizes: centre x 500 and outer
        // width 300 give 350.
        move(over.center().x() - outer.width() / 2, over.center().y() - outer.height() / 2);
    }
    QDialog::showEvent(event);
}
