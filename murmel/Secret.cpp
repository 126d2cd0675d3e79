/*
 * Keeps secret bytes in one heap block that is zeroed with sodium_memzero before it is freed. The
 * destructor, Assign and move assignment go through Clear, so old contents are wiped before the
 * pointer changes.
 */
#include "murmel/Secret.h"

#include <sodium.h>

#include <cstring>
#include <utility>

CSecret::CSecret(size_t nSize) : m_pData(new char[nSize ? nSize : 1]()), m_nSize(nSize)
{
}

CSecret::CSecret(const char *pData, size_t nSize)
{
    Assign(pData, nSize);
}

CSecret::~CSecret()
{
    Clear();
}

CSecret::CSecret(CSecret &&other) noexcept
    : m_pData(std::move(other.m_pData)), m_nSize(std::exchange(other.m_nSize, 0))
{
}

CSecret &CSecret::operator=(CSecret &&other) noexcept
{
    if (this != &other) {
        Clear();
        m_pData = std::move(other.m_pData);
        m_nSize = std::exchange(other.m_nSize, 0);
    }
    return *this;
}

void CSecret::Assign(const char *pData, size_t nSize)
{
    // The wipe comes before the copy, so pData must not point into this buffer.
    Clear();
    m_pData.reset(new char[nSize ? nSize : 1]());
    m_nSize = nSize;
    if (nSize)
        std::memcpy(m_pData.get(), pData, nSize);
}

void CSecret::Clear()
{
    if (m_pData)
        sodium_memzero(m_pData.get(), m_nSize ? m_nSize : 1);
    m_pData.reset();
    m_nSize = 0;
}

void CSecret::Truncate(size_t nSize)
{
    if (nSize >= m_nSize)
        return;
    // Clear later wipes only m_nSize bytes, so the tail must be zeroed before the size shrinks.
    sodium_memzero(m_pData.get() + nSize, m_nSize - nSize);
    m_nSize = nSize;
}

bool CSecret::operator==(const CSecret &other) const
{
    // Once the sizes match, sodium_memcmp takes time independent of where the bytes differ.
    return m_nSize == other.m_nSize &&
           (m_nSize == 0 || sodium_memcmp(m_pData.get(), other.m_pData.get(), m_nSize) == 0);
}
