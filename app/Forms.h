// The program's three windows. Each is created once, hidden, and lives until the
// program ends.
#pragma once

class TForm1;
class TForm2;
class TForm3;

extern TForm1 *Form1;  // main window
extern TForm2 *Form2;  // About window
extern TForm3 *Form3;  // record-error dialog of the table operations

// Creates Form1, Form2 and Form3 in this order (a QApplication must exist). The
// windows stay hidden; showing Form1 starts the program's work.
void CreateForms();
// Destroys the three windows (Form3, Form2, Form1) and clears the pointers.
void DestroyForms();
