/*
 * Builds a small fixed-size modal box with the program's name and version and a button that closes
 * it; the constructor lays out both child widgets, and showEvent places the box over its parent
 * before it appears.
 */
#include "app/AboutDialog.h"

#include <QLabel>
#include <QPushButton>

#include "app/Application.h"

// The project's version, from its build description.
#ifndef VEDLAPRG_VERSION
#error "VEDLAPRG_VERSION is not defined"
#endif

namespace vedla {

AboutDialog::AboutDialog(QWidget *parent)
    : QDialog(parent, Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setWindowTitle(QStringLiteral("О программе"));
    setFont(DesignFont(11));
    // The children below sit at absolute positions within this size, so a change here needs theirs
    // changed too.
    setFixedSize(290, 142);
    setModal(true);

    closeButton = new QPushButton(QStringLiteral("Закрыть"), this);
    closeButton->setGeometry(208, 112, 75, 25);
    // Keeps Enter from pressing this button while the focus is elsewhere in the dialog; when the
    // button has the focus, Application::notify presses it.
    closeButton->setAutoDefault(false);

    textLabel = new QLabel(this);
    textLabel->setFont(DesignFont(12));
    textLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    textLabel->setGeometry(0, 0, 290, 104);
    textLabel->setText(QStringLiteral("ПО Listora Версия %1\n"
                                      "\n"
                                      "Программирование/считывание \n"
                                      "таблицы артикулов \n"
                                      "ЭККА Ведла (2005)\n"
                                      "\n"
                                      "Проект vedlaprg для Linux, 2026")
                           .arg(QStringLiteral(VEDLAPRG_VERSION)));

    connect(closeButton, &QPushButton::clicked, this, &AboutDialog::onCloseClicked);
}

void AboutDialog::onCloseClicked() {
    close();
}

void AboutDialog::showEvent(QShowEvent *event) {
    // Centred over the main window every time it opens, wherever that window is.
    if (QWidget *main = parentWidget()) {
        const QRect over = main->frameGeometry();
        // The frame's size counts the title bar too. With the parent's centre at (500, 400) and a
        // frame of 290 by 170, the box goes to (355, 315).
        const QSize outer = frameGeometry().size();
        move(over.center().x() - outer.width() / 2, over.center().y() - outer.height() / 2);
    }
    QDialog::showEvent(event);
}

}  // namespace vedla
