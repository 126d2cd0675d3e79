#pragma once

// Raised by CHttpGet for a failure of the connection or of its own checks; carries
// the error code that the fetches (UrlFetch.h) return as their outcome. It never
// leaves the update library.
class CInternetException
{
public:
    explicit CInternetException(int nError) : m_nError(nError) {}
    int GetError() const { return m_nError; }

private:
    int m_nError;
};
