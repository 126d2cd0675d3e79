#pragma once

#include <cstddef>
#include <memory>

// A buffer for a password or a key. It is wiped before its memory is given back,
// is never copied implicitly (every copy would be one more place to wipe) and
// never grows in place, so no stale copy of the secret is left behind.
class CSecret
{
public:
    CSecret() = default;
    explicit CSecret(size_t nSize);
    CSecret(const char *pData, size_t nSize);
    ~CSecret();

    CSecret(CSecret &&other) noexcept;
    CSecret &operator=(CSecret &&other) noexcept;
    CSecret(const CSecret &) = delete;
    CSecret &operator=(const CSecret &) = delete;

    // Wipes the present contents and takes a copy of pData.
    void Assign(const char *pData, size_t nSize);
    // Wipes the contents and leaves the buffer empty.
    void Clear();
    // Keeps the first nSize bytes (nSize <= Size()); the rest is wiped.
    void Truncate(size_t nSize);

    char *Data() { return m_pData.get(); }
    const char *Data() const { return m_pData.get(); }
    unsigned char *Bytes() { return reinterpret_cast<unsigned char *>(m_pData.get()); }
    const unsigned char *Bytes() const
    {
        return reinterpret_cast<const unsigned char *>(m_pData.get());
    }
    size_t Size() const { return m_nSize; }
    bool Empty() const { return m_nSize == 0; }

    bool operator==(const CSecret &other) const;

private:
    std::unique_ptr<char[]> m_pData;
    size_t m_nSize = 0;
};
