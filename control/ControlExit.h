#pragma once

// Exit codes of `velmora status`, `velmora connect`, `velmora disconnect` and
// `velmora watch`. The one place that names them; docs/control.md and the
// manual page list the same. 2 is left out: for the velmora program it means a
// tunnel file that cannot be loaded.
enum : int
{
    CONTROL_OK = 0,          // done: every server reached the asked state; watch was interrupted
    CONTROL_USAGE = 1,       // wrong command line
    CONTROL_NOT_REACHED = 3, // connect/disconnect: some server did not reach the asked state
    CONTROL_NOT_RUNNING = 4, // no Velmora of this user answers at the control socket
    CONTROL_REFUSED = 5,     // the running Velmora refused the request (an unknown or ambiguous
                             // name, a request it cannot read); nothing was changed
    CONTROL_BROKEN = 6,      // the answer broke off or could not be read (Velmora ended meanwhile)
};
