#pragma once

// Pins the C library to the machine's zone file for the rest of the run. With TZ unset, glibc
// looks at /etc/localtime again on every turn of a local time (a stat each time), and a
// reader turns every period it stores; with TZ=":/etc/localtime" it reads the same file once.
// A TZ the user set is left as it is. A change of the machine's zone while the program runs
// is then seen by its next run, which suits a batch program and not a window left open.
namespace platform {

void pinLocalTimeZone();

} // namespace platform
