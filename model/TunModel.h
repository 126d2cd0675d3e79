#pragma once

#include "model/TunData.h"

#include <QString>

#include <functional>
#include <shared_mutex>
#include <vector>

class QIODevice;
class CTunReader;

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

    _TUNDATA *Add(const CTunFields &fields, _TUNDATA *pParent);

    // The "Internet" node, or null for an empty model.
    _TUNDATA *Internet() const;
    // The kinds of records.
    static bool IsServer(const _TUNDATA *pData); // a server or a chained server
    static bool IsTunnel(const _TUNDATA *pData);
    // Whether the record is in this model's tree (not removed, not freed): its
    // address and id both match a record the tree holds now.
    bool Contains(const _TUNDATA *pData, uint64_t nId) const;

    // The sink every record of the tree tells its changes to (see CStateSink):
    // records added or adopted later get it too, removed ones lose it. Null: none.
    void SetStateSink(CStateSink *pSink);
    // Destroys the record with its subtree; returns 0 when the model is empty.
    // While a session job may still reach records (see SetJobsRunning), the
    // subtree leaves the tree at once, its windows close and its sessions are
    // abandoned, but the records are freed only by a later CollectRetired.
    int Remove(_TUNDATA *pData);

    // Tells the model how to learn whether any session job runs.
    void SetJobsRunning(std::function<bool()> pfnJobsRunning)
    {
        m_pfnJobsRunning = std::move(pfnJobsRunning);
    }
    // Frees removed records once no job runs; with bForce at once (the jobs have
    // been joined). Returns how many subtrees are still kept.
    size_t CollectRetired(bool bForce = false);

    // Replaces this model's tree with other's (which is left empty); the old tree
    // is removed as by Remove(nullptr). Used by a load that read a file whole.
    void Adopt(CTunModel &other);

    // Swaps the record with its previous (nDelta -1) or next (nDelta 1) sibling;
    // false when there is none.
    bool Move(_TUNDATA *pData, int nDelta);

    // A copy of the record's children, taken under the shape lock. Session jobs
    // walk such copies, since the GUI thread may change the tree meanwhile (for
    // example delete a server that a disconnect-all has already passed).
    // One lock serves every model, so jobs need only the record.
    static std::vector<_TUNDATA *> Children(const _TUNDATA *pData);

    // The servers and chained servers below the entry, in tree order (each
    // before its chained servers); the entry itself is not among them.
    static std::vector<_TUNDATA *> ServersBelow(const _TUNDATA *pData);

    static QString GetText(const _TUNDATA *pData);
    // The state in a word, as the user reads it: "disconnected", "connected",
    // "failed", "busy", "waiting" (to reconnect), and "idle" for state 0.
    static QString StateName(uint32_t nState);
    uint32_t GetState(const _TUNDATA *pData, uint32_t mask) const;

    bool IsEditable(const _TUNDATA *pData) const;
    bool CanMoveUp(const _TUNDATA *pData) const;
    bool CanMoveDown(const _TUNDATA *pData) const;
    bool CanConnect(const _TUNDATA *pData) const;
    bool CanDisconnect(const _TUNDATA *pData) const;
    bool IsAllIdle(const _TUNDATA *pData) const;

    // Tunnel file records. Write stores the record and its subtree in the current
    // layout; it returns 0 when the model is empty or the device refused a write.
    // The readers add one record under pParent and then its children; they return 0
    // for a damaged file and keep what they had added.
    int Write(QIODevice &file, const _TUNDATA *pData) const;
    int ReadV2(CTunReader &file, _TUNDATA *pParent) { return ReadRecord(file, pParent, true, 0); }
    int ReadV1(CTunReader &file, _TUNDATA *pParent) { return ReadRecord(file, pParent, false, 0); }

    // Deeper nesting than this is taken for a damaged file.
    static constexpr int kMaxDepth = 64;

    _TUNDATA *m_pRoot = nullptr;
    bool m_bModified = false;

private:
    // Guards the children arrays: the GUI thread holds it exclusively while it
    // changes them, session jobs hold it shared while they copy one.
    static std::shared_mutex s_shapeLock;

    const _TUNDATA *Resolve(const _TUNDATA *pData) const { return pData ? pData : m_pRoot; }
    static bool SubtreeIdle(const _TUNDATA *pData);
    void Unlink(_TUNDATA *pData);
    void Free(_TUNDATA *pData);
    static void Abandon(_TUNDATA *pData);

    static void SetSink(_TUNDATA *pData, CStateSink *pSink);

    std::function<bool()> m_pfnJobsRunning;
    CStateSink *m_pStateSink = nullptr;
    std::vector<_TUNDATA *> m_aRetired;
    int ReadRecord(CTunReader &file, _TUNDATA *pParent, bool bV2, int nDepth);
};
