#pragma once
// alarm_sms --service: the SMS alarm service without windows or questions. Every status line
// goes with its date and time to standard output, every error to standard error; the program
// runs until SIGTERM or SIGINT (or until a new start of the centre asks it to end).
// Threading: runs the program's main loop on the calling thread.

// Options: --service (required), --config FILE (dbconfig.sys; default the program folder's;
// the modem settings alarm_sms.ini lie beside it), --scan-interval MS (tests only; default
// 30000). Exit codes: 0 after a signal or a request to end, 1 the database cannot be opened,
// 2 an option is wrong or a copy for the same configuration already runs.
int runSmsService(int argc, char **argv);
