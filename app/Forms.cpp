#include "app/Forms.h"

#include "app/Unit1.h"
#include "app/Unit2.h"
#include "app/Unit3.h"

TForm1 *Form1 = nullptr;
TForm2 *Form2 = nullptr;
TForm3 *Form3 = nullptr;

void CreateForms() {
    Form1 = new TForm1();
    // The dialogs are separate windows that stay with the main window.
    Form2 = new TForm2(Form1);
    Form3 = new TForm3(Form1);
}

void DestroyForms() {
    delete Form3;
    Form3 = nullptr;
    delete Form2;
    Form2 = nullptr;
    delete Form1;
    Form1 = nullptr;
}
