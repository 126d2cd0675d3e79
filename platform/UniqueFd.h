#pragma once

// Owns one file descriptor and closes it when it goes.
class CUniqueFd
{
public:
    CUniqueFd() = default;
    explicit CUniqueFd(int fd) : m_fd(fd) {}
    ~CUniqueFd() { Reset(); }
    CUniqueFd(CUniqueFd &&other) noexcept : m_fd(other.Release()) {}
    CUniqueFd &operator=(CUniqueFd &&other) noexcept;
    CUniqueFd(const CUniqueFd &) = delete;
    CUniqueFd &operator=(const CUniqueFd &) = delete;

    int Get() const { return m_fd; }
    bool IsValid() const { return m_fd >= 0; }
    int Release();
    void Reset(int fd = -1);

    // A close-on-exec copy numbered 3 or higher takes the place of a descriptor in
    // 0-2, so that laying out a child's standard streams never overwrites a source.
    // Returns false (errno set) when no copy could be made.
    bool MoveAboveStdio();

private:
    int m_fd = -1;
};
