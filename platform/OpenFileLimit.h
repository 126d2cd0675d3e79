#pragma once

#include <QString>

#include <cstdint>

// Lifts the soft limit of open files to the hard one. Every server holds a
// handful of descriptors (its client's pipes, its process descriptor, the
// sockets of its checks), so a large tree would meet the usual soft limit of
// 1024 long before the hard one. Returns the soft limit now in force.
uint64_t RaiseOpenFileLimit();

// What a call that failed with nError met, for a console line: the limit of
// open files it reached, with the number, or else the system's own words.
QString OpenFileErrorText(int nError);
