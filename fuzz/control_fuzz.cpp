// Threat model: any process of the user can connect to the control socket and
// send any bytes as a request, and whoever wrote a tunnel file chooses the
// server names that the command line then prints. The request reader must
// never read past its bytes or accept anything outside its limits; a request
// it accepts must encode and read back the same, and its names may only ever
// select servers whose labels they equal or begin. Any JSON object shown as a
// status table or a watch line must come out without a control character, so
// that no name can drive the user's terminal.
#include "control/ControlRequest.h"
#include "control/NameResolver.h"
#include "control/StatusTable.h"
#include "model/TunModel.h"

#include <QJsonDocument>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

// A small tree whose labels begin alike, made once.
const _TUNDATA *SampleInternet()
{
    static CTunModel *s_pModel = [] {
        auto *pModel = new CTunModel;
        const auto Add = [pModel](int32_t nType, const char *pszUser, const char *pszHost,
                                  uint32_t nPort, uint32_t nTunnelPort, _TUNDATA *pParent) {
            CTunFields fields;
            fields.nType = nType;
            fields.strUser = QString::fromLatin1(pszUser);
            fields.strHost = QString::fromLatin1(pszHost);
            fields.nPort = nPort;
            fields.nTunnelPort = nTunnelPort;
            return pModel->Add(fields, pParent);
        };
        _TUNDATA *pInternet = Add(TUN_INTERNET, "", "Internet", 0, 0, nullptr);
        _TUNDATA *pAlpha = Add(TUN_SERVER, "ann", "alpha", 22, 0, pInternet);
        Add(TUN_CHAINED, "bob", "gamma", 22, 2222, pAlpha);
        Add(TUN_SERVER, "ann", "alpha", 2222, 0, pInternet);
        Add(TUN_SERVER, "ann", "beta", 22, 0, pInternet);
        return pModel;
    }();
    return s_pModel->Internet();
}

void CheckPrintable(const QString &strText)
{
    for (QChar ch : strText) {
        if (ch != u'\n' &&
            (ch.category() == QChar::Other_Control || ch.category() == QChar::Other_Format))
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    CControlRequest request;
    QString strError;
    if (CControlRequest::Decode(bytes, &request, &strError)) {
        if (size > size_t(CControlRequest::kMaxBytes) ||
            request.aNames.size() > CControlRequest::kMaxNames)
            std::abort();
        for (const QString &strName : request.aNames) {
            if (strName.isEmpty() || strName.size() > CControlRequest::kMaxNameLength)
                std::abort();
        }
        CControlRequest again;
        if (!CControlRequest::Decode(request.Encode(), &again, &strError) ||
            again.command != request.command || again.aNames != request.aNames ||
            again.bAll != request.bAll)
            std::abort();
        const CNameResolution resolution =
            CNameResolution::Resolve(SampleInternet(), request.aNames);
        if (resolution.IsResolved()) {
            for (const _TUNDATA *pServer : resolution.aServers) {
                const QString strLabel = CTunModel::GetText(pServer);
                bool bNamed = false;
                for (const QString &strName : request.aNames)
                    bNamed = bNamed || strLabel.startsWith(strName);
                if (!bNamed)
                    std::abort();
            }
        }
    } else if (strError.isEmpty()) {
        std::abort(); // a refusal always says why
    }

    const QJsonDocument document = QJsonDocument::fromJson(bytes);
    if (document.isObject()) {
        CheckPrintable(StatusTable::Table(document.object()));
        CheckPrintable(StatusTable::EventLine(document.object()));
    }
    return 0;
}
