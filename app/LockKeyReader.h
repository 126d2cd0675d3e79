#pragma once

#include <memory>
#include <optional>

// The states of the three lock keys, as the keyboard's indicators show them.
struct SLockKeys
{
    bool bCaps = false;
    bool bNum = false;
    bool bScroll = false;

    bool operator==(const SLockKeys &) const = default;
};

// Reads the lock keys' states from the display the program runs on. Only an X11
// display (the xcb platform, with the XKB extension) tells them; on any other
// platform (offscreen, Wayland) the reader is unavailable. Window thread only.
class CLockKeyReader
{
public:
    CLockKeyReader();
    ~CLockKeyReader();
    CLockKeyReader(const CLockKeyReader &) = delete;
    CLockKeyReader &operator=(const CLockKeyReader &) = delete;

    bool IsAvailable() const;
    // Nothing when the display cannot tell.
    std::optional<SLockKeys> Read() const;

private:
    struct SXkb;
    std::unique_ptr<SXkb> m_pXkb;
};
