// The signals that ask a program to end (SIGTERM from a service manager or a
// logout, SIGINT from a terminal, SIGHUP when the session goes) turned into a
// readable descriptor, so that the program ends the way its other stop
// signals end it instead of being killed where it stands.
#pragma once

namespace zelvix::platform {

// From now on SIGTERM, SIGINT and SIGHUP no longer end the process: each
// makes the returned descriptor readable (a pipe's read end, close-on-exec)
// and is noted for TerminationSignal. They are unblocked for the calling
// thread (and the threads it starts later), so that one a launcher held back
// arrives now. One that the process was started with ignored (as nohup
// starts a program with SIGHUP) stays ignored. The same descriptor on every
// call; -1 when no pipe could be made (the signals then keep their default
// action).
int WatchTerminationSignals();

// The last termination signal that came since WatchTerminationSignals, 0
// when none has.
int TerminationSignal();

// From now on a write to a pipe or a socket whose reader has gone (a
// launcher that read our output and ended) fails with EPIPE, as such a write
// fails on Windows, instead of ending the process where it stands. Through a
// handler that does nothing, not the ignored disposition: programs we start
// get the default again.
void SurviveBrokenPipes();

}  // namespace zelvix::platform
