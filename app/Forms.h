// The program's three windows. Each is created once, hidden, and lives until the
// program ends.
#pragma once

class MainWindow;
class AboutDialog;
class RecordErrorDialog;

extern MainWindow *Form1;         // main window
extern AboutDialog *Form2;        // About window
extern RecordErrorDialog *Form3;  // record-error dialog of the table operations

// Creates Form1, Form2 and Form3 in this order (a QApplication must exist). The
// windows stay hidden; showing Form1 starts the program's work.
void CreateForms();
// Destroys the three windows (Form3, Form2, Form1) and clears the pointers.
void DestroyForms();
