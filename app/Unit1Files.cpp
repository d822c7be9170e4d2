// The main window's text file handlers: "Открыть" (import) and "Сохранить" (export).
#include "Unit1.h"

void TForm1::Button3Click() {}

void TForm1::Button2Click() {}
