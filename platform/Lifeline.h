#pragma once

// A pipe whose write end only this process holds, for as long as it lives: the
// kernel closes it when the process dies, however it dies (a crash, kill -9).
// Every client gets the read end as a descriptor of its own, named by an
// environment variable; a client that polls it sees a hang-up once the program
// that started it is gone, and ends itself and everything it started.
class CLifeline
{
public:
    // The variable that names the client's descriptor, and that descriptor.
    static constexpr const char *kVariable = "VELMORA_LIFELINE";
    static constexpr int kChildFd = 3;

    // This process's read end (close-on-exec), made at the first call; -1 when
    // no pipe could be made. Any thread.
    static int ReadFd();

    // Client side: the descriptor the variable names, made close-on-exec so that
    // nothing the client starts holds it, with the variable removed from the
    // environment. -1 when the variable is missing or names no open descriptor.
    static int TakeFromEnvironment();
};
