#pragma once

#include "UpdateTestSupport.h"
#include "update/CopyProgress.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

// Files on the test server under "http/", and a folder for downloads.
class HttpFixture : public ::testing::Test
{
protected:
    static constexpr int kBigSize = 300000;

    void SetUp() override;
    QString Url(const QString &strPath) const { return m_home.Server().Url(strPath); }
    QString Served(const QString &strName) const { return m_home.Www() + "/http/" + strName; }
    QString Target(const QString &strName) const { return m_dir.path() + "/" + strName; }

    CUpdateTestHome &m_home = CUpdateTestHome::Get();
    QTemporaryDir m_dir;
    QByteArray m_page;
    QByteArray m_big;
};

// Records every call of the copy-progress routine and answers by a rule.
struct SProgressCall
{
    int64_t nTotal, nTransferred, nStreamSize, nStreamTransferred;
    uint32_t dwStream, dwReason;
    const void *pSource;
    int nDestinationFd;
};

struct SProgressLog
{
    std::vector<SProgressCall> aCalls;
    // The answer to a call, by the calls so far (this one included).
    std::function<uint32_t(const SProgressLog &)> fnAnswer;

    static uint32_t Routine(int64_t nTotal, int64_t nTransferred, int64_t nStreamSize,
                            int64_t nStreamTransferred, uint32_t dwStream, uint32_t dwReason,
                            const void *pSource, int nDestinationFd, void *pData);
};
