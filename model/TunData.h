#pragma once

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class CSessionBase;
class CSessionWindow;
class CStateSink;

// Entry kinds (nType).
enum : int32_t
{
    TUN_ROOT = -1,    // hidden root; never shown, never stored
    TUN_INTERNET = 0, // the "Internet" node, only child of the root
    TUN_SERVER = 1,   // SSH server reached directly
    TUN_CHAINED = 2,  // SSH server reached through a forward over its parent
    TUN_TUNNEL = 3,   // port forward run by the parent server's session
};

// Forward types (nTunnelType).
enum : int32_t
{
    FWD_LOCAL = 0,
    FWD_REMOTE = 1,
    FWD_DYNAMIC = 2,
};

// Connection state in bits 0-3 of dwState, flags in bits 30 and 31.
enum : uint32_t
{
    ST_IDLE = 0,
    ST_DISCONNECTED = 1,
    ST_CONNECTED = 2,
    ST_FAILED = 3,
    ST_BUSY = 4,
    // A dropped server whose next connect is due later. The value leaves 5 to 7
    // free, since the busy state's turning arrow shows images 4 to 7.
    ST_WAITING = 8,
    ST_MASK = 0xF,
    TUNF_AUTOPORT = 0x40000000u,  // nTunnelPort was filled in with a client-chosen port
    TUNF_TEXTSTALE = 0x80000000u, // the display text changed; the refresh rebuilds it
};

// The editable fields of an entry, as the entry dialog and the file readers fill them.
struct CTunFields
{
    int32_t nType = TUN_ROOT;
    QString strUser;
    QString strHost;
    uint32_t nPort = 0;
    uint32_t nTunnelPort = 0;
    int32_t nTunnelType = FWD_LOCAL;
    int32_t bLocalhostOnly = 1;
};

// One tree entry. The tree's shape and the editable fields change only on the GUI
// thread; the state word and the chosen port are also written by session workers,
// so both are atomic and the state word changes only through the helpers below.
struct _TUNDATA
{
    _TUNDATA();
    ~_TUNDATA();
    _TUNDATA(const _TUNDATA &) = delete;
    _TUNDATA &operator=(const _TUNDATA &) = delete;

    // Unique among the records of this process: news of a record that travels
    // to another thread names it, and is dropped once the record is gone.
    const uint64_t nId;
    int32_t nType = TUN_ROOT;
    QString strUser;
    QString strHost;
    uint32_t nPort = 0;
    std::atomic<uint32_t> nTunnelPort{0};
    int32_t nTunnelType = FWD_LOCAL;
    int32_t bLocalhostOnly = 1;
    _TUNDATA *pParent = nullptr;
    std::vector<_TUNDATA *> aChildren; // non-owning links; the model owns every record
    std::atomic<uint32_t> dwState{ST_IDLE};
    CSessionWindow *pSessionWnd = nullptr;  // owned by the window framework
    std::unique_ptr<CSessionBase> pSession; // owned by the record
    // Session jobs started on this entry and not yet ended. A job reads the
    // fields of the whole subtree (configurations, chained servers) whatever
    // states it has set meanwhile, so none of it may be edited while this is
    // not 0. Counted up on the GUI thread before the job starts.
    std::atomic<int> nJobs{0};
    // Told of every change of the state and of the text, from any thread; set by
    // the model for every record in its tree (null: nobody listens).
    std::atomic<CStateSink *> pStateSink{nullptr};

    uint32_t GetState(uint32_t mask = ST_MASK) const { return dwState.load() & mask; }
    // Replaces bits 0-3 and keeps every other bit, in one atomic step. A change
    // is told to the sink, with strWhy when the caller knows why in words.
    void SetState(uint32_t state, const QString &strWhy = QString());
    // Sets the flags; a text that becomes stale is told to the sink.
    void SetFlags(uint32_t flags);
    void ClearFlags(uint32_t flags) { dwState.fetch_and(~flags); }

    CTunFields Fields() const;
    void SetFields(const CTunFields &fields);
};
