/*
 * Asks the X server, over Qt's own connection, whether the three lock indicators are lit. The
 * constructor checks the connection and the XKB extension and looks the indicator names up once;
 * only if both checks pass does it create the state that IsAvailable tests and Read needs. Built
 * without XKB support, the class keeps its interface but is never available.
 */
#include "app/LockKeyReader.h"

#ifdef VELMORA_HAVE_XCB_XKB
#include <QGuiApplication>

#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>
// The XKB header names a structure member "explicit", a C++ keyword.
#define explicit xkb_explicit
#include <xcb/xkb.h>
#undef explicit

// The X server names its indicators; the keymap decides which LED shows which
// lock, so the names are asked for rather than LED numbers.
struct CLockKeyReader::SXkb
{
    // Borrowed from Qt, which owns and closes it; nothing here may disconnect it.
    xcb_connection_t *pConnection = nullptr;
    xcb_atom_t caps = XCB_ATOM_NONE;
    xcb_atom_t num = XCB_ATOM_NONE;
    xcb_atom_t scroll = XCB_ATOM_NONE;
};

namespace {

xcb_connection_t *QtConnection()
{
    auto *pX11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return pX11 ? pX11->connection() : nullptr;
}

xcb_atom_t Atom(xcb_connection_t *pConnection, const char *pszName)
{
    // The 1 asks for an existing atom only: a name unknown to the server yields XCB_ATOM_NONE and
    // is not created there.
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(pConnection, 1, uint16_t(std::strlen(pszName)), pszName);
    xcb_intern_atom_reply_t *pReply = xcb_intern_atom_reply(pConnection, cookie, nullptr);
    const xcb_atom_t atom = pReply ? pReply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(pReply);
    return atom;
}

bool UseXkb(xcb_connection_t *pConnection)
{
    const xcb_query_extension_reply_t *pExtension =
        xcb_get_extension_data(pConnection, &xcb_xkb_id);
    if (!pExtension || !pExtension->present)
        return false;
    // An XKB client has to announce its version on the connection before its other XKB requests
    // are accepted, so this comes ahead of any indicator query.
    const xcb_xkb_use_extension_cookie_t cookie =
        xcb_xkb_use_extension(pConnection, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION);
    xcb_xkb_use_extension_reply_t *pReply =
        xcb_xkb_use_extension_reply(pConnection, cookie, nullptr);
    const bool bSupported = pReply && pReply->supported;
    std::free(pReply);
    return bSupported;
}

} // namespace

CLockKeyReader::CLockKeyReader()
{
    xcb_connection_t *pConnection = QtConnection();
    if (!pConnection || xcb_connection_has_error(pConnection) || !UseXkb(pConnection))
        return;
    m_pXkb = std::make_unique<SXkb>();
    m_pXkb->pConnection = pConnection;
    m_pXkb->caps = Atom(pConnection, "Caps Lock");
    m_pXkb->num = Atom(pConnection, "Num Lock");
    m_pXkb->scroll = Atom(pConnection, "Scroll Lock");
}

std::optional<SLockKeys> CLockKeyReader::Read() const
{
    if (!m_pXkb || xcb_connection_has_error(m_pXkb->pConnection))
        return std::nullopt;
    xcb_connection_t *pConnection = m_pXkb->pConnection;
    const xcb_atom_t aAtoms[] = {m_pXkb->caps, m_pXkb->num, m_pXkb->scroll};
    // All three questions go out before the first answer is awaited.
    xcb_xkb_get_named_indicator_cookie_t aCookies[3];
    for (int i = 0; i < 3; ++i)
        aCookies[i] = xcb_xkb_get_named_indicator(pConnection, XCB_XKB_ID_USE_CORE_KBD,
                                                  XCB_XKB_LED_CLASS_DFLT_XI_CLASS,
                                                  XCB_XKB_ID_DFLT_XI_ID, aAtoms[i]);
    bool aOn[3] = {};
    bool bAnswered = false;
    for (int i = 0; i < 3; ++i) {
        xcb_generic_error_t *pError = nullptr;
        xcb_xkb_get_named_indicator_reply_t *pReply =
            xcb_xkb_get_named_indicator_reply(pConnection, aCookies[i], &pError);
        if (pReply) {
            // An indicator the keymap does not have stays off.
            aOn[i] = pReply->found && pReply->on;
            bAnswered = true;
        }
        // Both are allocated by xcb and belong to the caller; the one that was not set is null,
        // which free accepts.
        std::free(pReply);
        std::free(pError);
    }
    // One answer is enough. If only Caps Lock is answered, and as lit, the result is {true, false,
    // false}; with no answer at all the states count as unknown, not as off.
    if (!bAnswered)
        return std::nullopt;
    return SLockKeys{aOn[0], aOn[1], aOn[2]};
}

#else

struct CLockKeyReader::SXkb
{
};

CLockKeyReader::CLockKeyReader() = default;

std::optional<SLockKeys> CLockKeyReader::Read() const
{
    return std::nullopt;
}

#endif

// Defined here and not in the header because the unique_ptr can delete SXkb only where that type
// is complete; this is also why the branch without XKB defines an empty one.
CLockKeyReader::~CLockKeyReader() = default;

bool CLockKeyReader::IsAvailable() const
{
    return m_pXkb != nullptr;
}
