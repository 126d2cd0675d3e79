#include "platform/ListenerSnapshot.h"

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

QString CListenerSnapshot::ProblemLine(uint16_t nPort, const ForwardListener &listener)
{
    switch (listener.kind) {
    case ForwardListener::Kind::Owned:
        return QString();
    case ForwardListener::Kind::Missing:
        return QStringLiteral("Forward %1 is not listening\r\n").arg(nPort);
    case ForwardListener::Kind::HeldByOther:
        break;
    }
    const QString strName = PrintableName(listener.strHolderName);
    if (listener.pidHolder <= 0 || strName.isEmpty())
        return QStringLiteral(
                   "Forward %1 is not listening: the port is held by another program\r\n")
            .arg(nPort);
    // One arg() call: a name holding "%3" must not be filled in again.
    return QStringLiteral("Forward %1 is not listening: the port is held by %2 (pid %3)\r\n")
        .arg(QString::number(nPort), strName, QString::number(listener.pidHolder));
}

QString CListenerSnapshot::PrintableName(QStringView name)
{
    QString strPrintable;
    int nKept = 0;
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
