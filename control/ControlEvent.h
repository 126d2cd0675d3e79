#pragma once

#include <QJsonObject>

#include <optional>

struct CStateChange;

// A state change as the control interface tells it (watch, the D-Bus signal):
//   {"version":1,"event":"state","type":"server"|"chained"|"forward",
//    "label":...,"server":<a forward's server>|null,"old":...,"new":...,
//    "reason":...,"detail":...|null,"at":<ISO 8601>,"retryAt":<ISO 8601>|null}
// A forward's states are those of the status ("listening", "failed", "idle"),
// read as its server is when the change is told. Made on the host's thread,
// while the change's entry is still in the tree.
namespace ControlEvent {

// Nothing for a change that is not told (the Internet node's).
std::optional<QJsonObject> FromChange(const CStateChange &change);

} // namespace ControlEvent
