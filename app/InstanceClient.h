#pragma once

#include "app/InstanceMessage.h"

#include <QString>

// The second start's end of the hand-over socket.
namespace InstanceClient {

enum class EHandOver
{
    Delivered,   // the running window took the message
    NoneRunning, // nobody listens at the path (or only a stale socket file is left)
    NoAnswer,    // something listens but did not take the message in time
};

// Sends message to the program listening at strPath and waits for its answer.
EHandOver HandOver(const QString &strPath, const CInstanceMessage &message, int nTimeoutMs);

} // namespace InstanceClient
