#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

// One request to the control socket: one line of JSON,
//   {"version":1,"command":"connect","names":["ann@alpha:22"],"all":false}
// Reading is strict and pure (no document, no I/O), so it can be fuzzed: any
// field that is unknown, of the wrong type or out of its limits makes the whole
// request an error, and nothing of it is acted on. Names are only ever compared
// with the tree's labels; nothing in a request is run or opened.
struct CControlRequest
{
    enum class ECommand
    {
        Status,
        Connect,
        Disconnect,
        Watch,
    };

    static constexpr int kVersion = 1;
    // The whole line, its newline included.
    static constexpr qsizetype kMaxBytes = 64 * 1024;
    static constexpr qsizetype kMaxNames = 256;
    static constexpr qsizetype kMaxNameLength = 1024;

    ECommand command = ECommand::Status;
    QStringList aNames;
    bool bAll = false; // the Internet node: every server

    // Connect and Disconnect change something; they name servers or ask for all.
    bool IsChange() const
    {
        return command == ECommand::Connect || command == ECommand::Disconnect;
    }

    // The request as one line of JSON, its newline included.
    QByteArray Encode() const;
    // Reads one line (its newline may be there or not). False, with the reason
    // in words, for anything but a well-formed request within the limits.
    static bool Decode(QByteArrayView line, CControlRequest *pRequest, QString *pstrError);

    static QString CommandName(ECommand command);
    // False for a name that is no command.
    static bool CommandFromName(const QString &strName, ECommand *pCommand);
};
