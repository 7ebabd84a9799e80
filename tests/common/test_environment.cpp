// Every test program runs without a display and with the C locale's decimal point, whatever
// the shell that started it has set. CTest cannot pass more than one variable through the
// discovered tests' properties, so the programs set them themselves, before main.
#include <cstdlib>

namespace {

const bool environmentSet = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("LC_ALL", "C.UTF-8", 1);
    return true;
}();

} // namespace
