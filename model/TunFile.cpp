/*
 * Saves and loads whole tunnel files around the model's own entry reader and writer. Save goes
 * through Write into a temporary file, Load reads the bytes and passes them to Read, which picks
 * the layout and empties the model again on any fault.
 */
#include "model/TunFile.h"

#include "model/TunModel.h"
#include "model/TunReader.h"

#include <QFile>
#include <QSaveFile>

namespace {

// A tree of a few hundred entries takes a few kilobytes; anything near this size
// is no tunnel file, and reading it whole would only waste memory.
constexpr qint64 kMaxFileSize = 16 * 1024 * 1024;

// Returns false so that a caller can report and leave in one statement; a null pstrReason drops
// the text.
bool Failed(QString *pstrReason, const QString &strReason)
{
    if (pstrReason)
        *pstrReason = strReason;
    return false;
}

} // namespace

namespace TunFile {

bool Save(const CTunModel &model, const QString &strPath, QString *pstrReason)
{
    if (!model.Internet())
        return Failed(pstrReason, QStringLiteral("there is no tree to save"));
    QSaveFile file(strPath);
    if (!file.open(QIODevice::WriteOnly))
        return Failed(pstrReason, file.errorString());
    if (!Write(model, file)) {
        // The text is taken before cancelWriting, which may change the error the file reports.
        const QString strError = file.errorString();
        file.cancelWriting();
        return Failed(pstrReason, strError);
    }
    if (!file.commit())
        return Failed(pstrReason, file.errorString());
    return true;
}

bool Write(const CTunModel &model, QIODevice &device)
{
    const char version[4] = {0, 0, 0, 2};
    // The order matters: without an Internet node nothing is written, and the entries follow only
    // a complete version word.
    return model.Internet() && device.write(version, 4) == 4 &&
           model.Write(device, model.Internet()) == 1;
}

bool Load(const QString &strPath, CTunModel &model, QString *pstrReason)
{
    if (model.m_pRoot)
        return Failed(pstrReason, QStringLiteral("the tree to load into is not empty"));
    QFile file(strPath);
    if (!file.open(QIODevice::ReadOnly))
        return Failed(pstrReason, file.errorString());
    if (file.size() > kMaxFileSize)
        return Failed(pstrReason, QStringLiteral("the file is too large for a tunnel file"));
    const QByteArray data = file.read(kMaxFileSize + 1);
    if (file.error() != QFileDevice::NoError)
        return Failed(pstrReason, file.errorString());
    return Read(data, model, pstrReason);
}

bool Read(const QByteArray &data, CTunModel &model, QString *pstrReason)
{
    if (model.m_pRoot)
        return Failed(pstrReason, QStringLiteral("the tree to load into is not empty"));
    // The length is given because the literal holds zero bytes. With the version word, reading
    // starts at offset 4, otherwise at 0 in the first layout.
    const bool bV2 = data.size() >= 4 && data.left(4) == QByteArray("\0\0\0\2", 4);
    CTunReader reader(data, bV2 ? 4 : 0);
    const int nRead = bV2 ? model.ReadV2(reader, nullptr) : model.ReadV1(reader, nullptr);
    if (nRead && model.m_pRoot->aChildren.front()->nType != TUN_INTERNET)
        reader.Fail(QStringLiteral("the file does not start with the Internet node"));
    // A reason can be set even when nRead is not 0, so both are checked before the tree is kept.
    if (!nRead || !reader.Reason().isEmpty()) {
        model.Remove(nullptr);
        return Failed(pstrReason, reader.Reason());
    }
    model.m_bModified = false;
    return true;
}

} // namespace TunFile
