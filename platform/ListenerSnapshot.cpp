/*
 * Turns one reading of the listener tables into answers about a forward's port, and those into a
 * console line. The lookups go to the stored tables and pass their PortHolder through Told, which
 * cleans the name; ProblemLine then words the result. CheckForward alone also probes the live
 * system, by a bind, so part of its answer can be newer than the snapshot.
 */
#include "platform/ListenerSnapshot.h"

#include "platform/AddressFamily.h"
#include "platform/ListenAddress.h"

CListenerSnapshot CListenerSnapshot::Read()
{
    return CListenerSnapshot(CProcListeners::Read());
}

namespace {

ForwardListener Told(const PortHolder &holder)
{
    // The name is the holder's own choice: made printable before anyone shows it.
    return {holder.kind, holder.pid,
            CListenerSnapshot::PrintableName(
                QString::fromUtf8(holder.strName.data(), qsizetype(holder.strName.size())))};
}

} // namespace

ForwardListener CListenerSnapshot::Check(uint16_t nPort, pid_t pidClient) const
{
    return Told(m_listeners.Holder(nPort, pidClient));
}

ForwardListener CListenerSnapshot::CheckSole(uint16_t nPort, pid_t pidClient) const
{
    return Told(m_listeners.SoleHolder(nPort, pidClient));
}

ForwardListener CListenerSnapshot::CheckForward(uint16_t nPort, pid_t pidClient,
                                                bool bAllInterfaces) const
{
    const ForwardListener listener = Check(nPort, pidClient);
    // A port that is not the client's at all is reported as a whole, with nFamily still 0; the
    // loop below only refines an Owned answer.
    if (listener.kind != ForwardListener::Kind::Owned)
        return listener;
    const unsigned nHeld = m_listeners.FamiliesHeldBy(nPort, pidClient);
    for (const unsigned nFamily : {kFamilyV4, kFamilyV6}) {
        // A family the client already holds is not probed, since its own listener would make the
        // bind fail too. Example: the client listens on ::1 only and another program on 127.0.0.1.
        // The kFamilyV4 bit is clear and the bind fails, so the IPv4 holder is returned in place
        // of Owned.
        if (!(nHeld & nFamily) && IsListenAddressTaken(nFamily, bAllInterfaces, nPort)) {
            ForwardListener missing = Told(m_listeners.HolderInFamily(nPort, nFamily));
            missing.nFamily = nFamily;
            return missing;
        }
    }
    return listener;
}

QString CListenerSnapshot::ProblemLine(uint16_t nPort, const ForwardListener &listener)
{
    if (listener.kind == ForwardListener::Kind::Owned)
        return QString();
    QString strLine = QStringLiteral("Forward %1 is not listening").arg(nPort);
    if (listener.nFamily != 0)
        strLine +=
            listener.nFamily == kFamilyV4 ? QStringLiteral(" on IPv4") : QStringLiteral(" on IPv6");
    // A second pass leaves a cleaned name as it is, so this costs nothing for a listener from Told
    // and also covers one filled in elsewhere.
    const QString strName = PrintableName(listener.strHolderName);
    if (listener.kind == ForwardListener::Kind::Missing) {
        // Missing in one family only: a connection's local end holds the address.
        if (listener.nFamily != 0)
            strLine += QStringLiteral(": the address is in use");
    } else if (listener.pidHolder <= 0 || strName.isEmpty()) {
        strLine += QStringLiteral(": the port is held by another program");
    } else {
        // Appended, not filled in: a name holding "%1" must stay as it is.
        strLine += QStringLiteral(": the port is held by ") + strName +
                   QStringLiteral(" (pid %1)").arg(listener.pidHolder);
    }
    return strLine + QStringLiteral("\r\n");
}

QString CListenerSnapshot::PrintableName(QStringView name)
{
    QString strPrintable;
    int nKept = 0;
    // nKept counts characters while i counts UTF-16 units, so 64 emoji outside the BMP are all
    // kept, as 128 units.
    for (qsizetype i = 0; i < name.size() && nKept < kMaxNameLength; ++nKept) {
        // One character: a surrogate pair counts once and is kept whole.
        const qsizetype nUnits =
            name[i].isHighSurrogate() && i + 1 < name.size() && name[i + 1].isLowSurrogate() ? 2
                                                                                             : 1;
        const char32_t c =
            nUnits == 2 ? QChar::surrogateToUcs4(name[i], name[i + 1]) : name[i].unicode();
        switch (QChar::category(c)) {
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Other_Surrogate: // half a pair
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            strPrintable += u'?';
            break;
        default:
            strPrintable += name.mid(i, nUnits);
        }
        i += nUnits;
    }
    return strPrintable;
}
