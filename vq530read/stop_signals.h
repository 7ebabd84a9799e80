#pragma once

// SIGINT, SIGTERM and SIGHUP ask the reader to stop (SIGPIPE is ignored): the handler only sets a
// flag, and the reader looks at it between the slices of every wait, ends the running request after
// its current try, ends the call (escape, hang-up) and exits.
namespace vq530read {

void installStopSignalHandlers();
bool stopRequested();
// The number of the first signal that asked to stop, 0 while none did.
int stopSignal();
// For tests: behave as if a signal had (or had not) arrived.
void setStopRequestedForTest(bool requested);

} // namespace vq530read
