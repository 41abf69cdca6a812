#pragma once
// The service modes of both programs end cleanly on SIGTERM or SIGINT: the signal is turned into
// a byte on a pipe, and the event loop quits when it reads it. SIGPIPE is ignored, so a reader
// of the output that goes away makes a write fail instead of ending the program.
// Threading: install on the main thread before its event loop runs.
namespace TerminationSignals
{
// False when the pipe or the handlers cannot be set up. The application quits at the signal.
bool quitOnTermination();
} // namespace TerminationSignals
