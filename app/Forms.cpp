#include "app/Forms.h"

#include "app/AboutDialog.h"
#include "app/MainWindow.h"
#include "app/RecordErrorDialog.h"

MainWindow *Form1 = nullptr;
AboutDialog *Form2 = nullptr;
RecordErrorDialog *Form3 = nullptr;

void CreateForms() {
    Form1 = new MainWindow();
    // The dialogs are separate windows that stay with the main window.
    Form2 = new AboutDialog(Form1);
    Form3 = new RecordErrorDialog(Form1);
}

void DestroyForms() {
    delete Form3;
    Form3 = nullptr;
    delete Form2;
    Form2 = nullptr;
    delete Form1;
    Form1 = nullptr;
}
