#pragma once

#include <QString>

namespace modemprep {

// The COM port number last opened from the window's list, kept between runs in the user's
// configuration folder: $XDG_CONFIG_HOME/vq530/modemprep.conf (~/.config/vq530/modemprep.conf),
// key "port". What is stored is text as the user may have edited it; the window decides
// whether it is a port it offers.
QString rememberedPort();

// A folder that cannot be written costs only the remembering: no error is raised.
void rememberPort(const QString& port);

} // namespace modemprep
