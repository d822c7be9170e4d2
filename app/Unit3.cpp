#include "app/Unit3.h"

#include "app/Application.h"
#include "app/Forms.h"
#include "app/StringGrid.h"
#include "app/Unit1.h"

#include <QFont>
#include <QLabel>
#include <QPushButton>
#include <algorithm>

using vedla::DesignFont;

TForm3::TForm3(QWidget *parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Ошибка чтения/записи"));
    setFont(DesignFont(11));
    // 398 x 107 outer at 192, 107 on the screen: the client is 390 x 80.
    move(192, 107);
    resize(390, 80);

    Label1 =
        new QLabel(QStringLiteral("Ошибка записи/чтения таблицы ЭККА - запись пропущена"), this);
    QFont labelFont = DesignFont(15);
    labelFont.setItalic(true);
    Label1->setFont(labelFont);
    // The stand-in for MS Sans Serif may run wider than the design's 386 pixels: the
    // label and the dialog widen so that the message is never cut off.
    const int labelWidth = std::max(386, Label1->sizeHint().width());
    Label1->setGeometry(1, 16, labelWidth, 16);
    resize(std::max(390, labelWidth + 4), 80);

    Button1 = new QPushButton(QStringLiteral("Пропустить"), this);
    Button1->setGeometry(80, 48, 75, 25);
    Button2 = new QPushButton(QStringLiteral("Завершить операцию"), this);
    Button2->setGeometry(248, 48, 139, 25);
    setTabOrder(Button1, Button2);
    Button1->setFocus();
    Button1->setAutoDefault(false);
    Button2->setAutoDefault(false);

    connect(Button1, &QPushButton::clicked, this, &TForm3::Button1Click);
    connect(Button2, &QPushButton::clicked, this, &TForm3::Button2Click);
}

void TForm3::Button1Click() {
    close();
}

void TForm3::Button2Click() {
    Form1->StopRequested = true;
    Form1->StringGrid1->SetEditing(true);
    close();
}
