#pragma once
// monitor_center --service: the communication instance without windows. It signs in as the
// level-1 account named by "ServiceUser" in dbconfig.sys, writes the status pane to standard
// output and runs until SIGTERM or SIGINT.
// Threading: runs the program's main loop on the calling thread.

// Options: --service (required), --config FILE (dbconfig.sys; default the program folder's),
// --port N (default 2000; 0 picks a free port, the status line names it).
// The password comes from TARVEL_SERVICE_PASSWORD or from the file named by
// "ServicePasswordFile", which only its owner may read. Exit codes: 0 after a signal,
// 1 the database cannot be opened or the listening port is taken, 2 the sign-in is refused
// or an option is wrong.
int runService(int argc, char **argv);

#include <functional>
// What the service runs when Timer1 says the weekly backup is due (set before runService).
void setWeeklyBackup(std::function<void()> backup);
