// The file-open and file-save dialogs of QtDialogs.
#include "Dialogs.h"

namespace vedla {

bool QtDialogs::OpenFile(QWidget *, FileDialogRequest &) {
    return false;
}

bool QtDialogs::SaveFile(QWidget *, FileDialogRequest &) {
    return false;
}

}  // namespace vedla
