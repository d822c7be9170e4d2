/*
 * Lays out a message and two buttons at fixed positions in a dialog. Both click handlers just
 * close it, so the dialog's result is the same whichever button was pressed.
 */
#include "Unit3.h"

#include "Application.h"

#include <QFont>
#include <QLabel>
#include <QPushButton>

using vedla::DesignFont;

TForm3::TForm3(QWidget *parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Ошибка чтения/записи"));
    setFont(DesignFont(11));
    // 398 x 107 outer at 192, 107 on the screen: the client is 390 x 80.
    move(192, 107);
    resize(390, 80);

    // Given `this` as parent, the label and buttons are deleted with the dialog.
    Label1 =
        new QLabel(QStringLiteral("Ошибка записи/чтения таблицы ЭККА - запись пропущена"), this);
    QFont labelFont = DesignFont(15);
    labelFont.setItalic(true);
    Label1->setFont(labelFont);
    Label1->setGeometry(1, 16, 386, 16);

    Button1 = new QPushButton(QStringLiteral("Пропустить"), this);
    Button1->setGeometry(80, 48, 75, 25);
    Button2 = new QPushButton(QStringLiteral("Завершить операцию"), this);
    Button2->setGeometry(248, 48, 139, 25);
    setTabOrder(Button1, Button2);
    Button1->setFocus();
    // QDialog makes its buttons auto-default; with that off, Enter presses neither of them.
    Button1->setAutoDefault(false);
    Button2->setAutoDefault(false);

    connect(Button1, &QPushButton::clicked, this, &TForm3::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm3::Button2Click);
}

void TForm3::Button1Click() {
    close();
}

void TForm3::Button2Click() {
    close();
}
