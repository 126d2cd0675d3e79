/*
 * Carries a program start's working folder and arguments between two processes as a frame: a
 * four-byte length, then a compact JSON object. Encode and Decode mirror each other and share the
 * header size and field names. Decode works on a growing buffer and tells a frame that is still
 * arriving from one that is broken.
 */
#include "app/InstanceMessage.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtEndian>

namespace {

constexpr int kHeaderSize = 4;
const QString kWorkDirField = QStringLiteral("cwd");
const QString kArgsField = QStringLiteral("args");

bool IsOption(const QString &strArg)
{
    return strArg.startsWith(u'-');
}

} // namespace

// Resolves the first argument that is not an option against the sender's folder, as the receiver
// may run in another. From /home/u, "--minimized a b" becomes "--minimized /home/u/a b"; b stays
// as it is. Decode runs this again without effect, since an absolute path is kept.
CInstanceMessage::CInstanceMessage(const QString &strWorkDir, const QStringList &aArgs)
    : m_strWorkDir(strWorkDir), m_aArgs(aArgs)
{
    for (QString &strArg : m_aArgs) {
        if (!IsOption(strArg)) {
            strArg = QDir(strWorkDir).absoluteFilePath(strArg);
            break;
        }
    }
}

QByteArray CInstanceMessage::Encode() const
{
    QJsonObject object;
    object.insert(kWorkDirField, m_strWorkDir);
    object.insert(kArgsField, QJsonArray::fromStringList(m_aArgs));
    const QByteArray payload = QJsonDocument(object).toJson(QJsonDocument::Compact);
    QByteArray frame(kHeaderSize, '\0');
    // The length counts the payload's bytes without the header; 300 bytes give 00 00 01 2c.
    qToBigEndian<quint32>(quint32(payload.size()), frame.data());
    return frame + payload;
}

// Incomplete asks the caller to try again with more data. *pMessage is written only for Complete.
CInstanceMessage::EDecode CInstanceMessage::Decode(const QByteArray &buffer,
                                                   CInstanceMessage *pMessage)
{
    if (buffer.size() < kHeaderSize)
        return EDecode::Incomplete;
    const quint32 nLength = qFromBigEndian<quint32>(buffer.constData());
    // Tested before the wait for the payload, so an oversized length is refused as soon as the
    // header is there.
    if (nLength == 0 || nLength > quint32(kMaxPayload))
        return EDecode::Invalid;
    // Bytes after the frame are ignored, not refused.
    if (buffer.size() < kHeaderSize + qsizetype(nLength))
        return EDecode::Incomplete;

    QJsonParseError error{};
    const QJsonDocument document =
        QJsonDocument::fromJson(buffer.mid(kHeaderSize, nLength), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return EDecode::Invalid;
    const QJsonObject object = document.object();
    const QJsonValue workDir = object.value(kWorkDirField);
    const QJsonValue args = object.value(kArgsField);
    // The folder must be absolute because the constructor and TunnelFile resolve paths against it.
    if (!workDir.isString() || !QDir::isAbsolutePath(workDir.toString()) || !args.isArray())
        return EDecode::Invalid;
    QStringList aArgs;
    for (const QJsonValue &arg : args.toArray()) {
        if (!arg.isString())
            return EDecode::Invalid;
        aArgs.append(arg.toString());
    }
    *pMessage = CInstanceMessage(workDir.toString(), aArgs);
    return EDecode::Complete;
}

// Takes the first argument without a leading dash, and gives an empty string when there are only
// options.
QString CInstanceMessage::TunnelFile() const
{
    for (const QString &strArg : m_aArgs) {
        if (!IsOption(strArg))
            return QDir(m_strWorkDir).absoluteFilePath(strArg);
    }
    return {};
}
