#pragma once

#include <QString>

namespace flowview {

// A message in both of the program's languages: English on the command line and in the
// statement's list of problems, Russian in the windows.
struct MessageText {
    QString english;
    QString russian;
};

} // namespace flowview
