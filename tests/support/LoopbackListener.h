// A listening socket on 127.0.0.1 with a port of the system's choosing, for
// the stand-in servers of the tests and benchmarks.
#pragma once

namespace zelvix::testing {

// The listening descriptor (close-on-exec, blocking) and its port; -1 when
// the system refused. backlog 0 lets the tests fill the queue at once.
int ListenLoopback(int backlog, int& port);

}  // namespace zelvix::testing
