// The main window's connection and table-operation handlers.
#include "Unit1.h"

void TForm1::Button5Click() {}

void TForm1::Button8Click() {}

void TForm1::Timer1Timer() {}

void TForm1::Button6Click() {}

void TForm1::Button9Click() {}

void TForm1::Button4Click() {}
