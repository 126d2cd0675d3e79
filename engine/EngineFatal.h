#pragma once

#include <QString>

#include <stdexcept>

// The engine's fatal error. It is raised after its console line (if it has one)
// was written; the jobs catch it, mark the server failed and stop its session.
// The session's channel cannot be trusted afterwards.
class CEngineFatal : public std::runtime_error
{
public:
    explicit CEngineFatal(const QString &strText);
    // The failure text (without line end), also when it was shown nowhere.
    QString Text() const { return QString::fromUtf8(what()); }
};
