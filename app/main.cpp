// vedlaprg: reads, writes and clears the article table of a Ведла cash register.
#include <exception>

#include "app/Application.h"
#include "app/Forms.h"
#include "app/Unit1.h"

int main(int argc, char **argv) {
    vedla::Application app(argc, argv);
    try {
        CreateForms();
        Form1->show();
        app.exec();
    } catch (const std::exception &error) {
        vedla::ShowError(error.what());
    }
    DestroyForms();
    return 0;
}
