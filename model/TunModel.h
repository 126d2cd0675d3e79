#pragma once

#include "model/TunData.h"

#include <QString>

// Owner of the record tree: a hidden root, the "Internet" node under it, and the
// servers, chained servers and tunnels below. Every operation runs on the GUI
// thread; a null record argument stands for the root, and every predicate is false
// on an empty model.
class CTunModel
{
public:
    CTunModel() = default;
    ~CTunModel();
    CTunModel(const CTunModel &) = delete;
    CTunModel &operator=(const CTunModel &) = delete;

    _TUNDATA *Add(const _TUNFIELDS &fields, _TUNDATA *pParent);
    // Destroys the record with its subtree; returns 0 when the model is empty.
    int Remove(_TUNDATA *pData);

    static QString GetText(const _TUNDATA *pData);
    uint32_t GetState(const _TUNDATA *pData, uint32_t mask) const;

    bool IsEditable(const _TUNDATA *pData) const;
    bool CanMoveUp(const _TUNDATA *pData) const;
    bool CanMoveDown(const _TUNDATA *pData) const;
    bool CanConnect(const _TUNDATA *pData) const;
    bool CanDisconnect(const _TUNDATA *pData) const;
    bool IsAllIdle(const _TUNDATA *pData) const;

    _TUNDATA *m_pRoot = nullptr;
    bool m_bModified = false;

private:
    const _TUNDATA *Resolve(const _TUNDATA *pData) const { return pData ? pData : m_pRoot; }
    static bool SubtreeIdle(const _TUNDATA *pData);
};
