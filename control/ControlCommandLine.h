#pragma once

#include "control/ControlRequest.h"

#include <QString>
#include <QStringList>

// The command line of the control commands, read without any I/O:
//   velmora status [--json]
//   velmora connect [--json] (NAME... | --all)
//   velmora disconnect [--json] (NAME... | --all)
//   velmora watch [--json]
// "--" ends the options, so that a name may begin with "-".
struct CControlCommandLine
{
    CControlRequest request;
    bool bJson = false;
    bool bHelp = false;

    // True when the first argument after the program name is a control command.
    static bool IsControlCommand(const QString &strFirst);
    // aArgs: the arguments after the program name. False with the reason.
    static bool Parse(const QStringList &aArgs, CControlCommandLine *pLine, QString *pstrError);
    // The usage of all four, with the exit codes.
    static QString Usage();
    // Its first line, shown after a wrong command line.
    static QString UsageLine(CControlRequest::ECommand command);
};
