#pragma once

#include "UpdateTestSupport.h"
#include "update/DownloadProgress.h"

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

// Records every progress report and answers by a rule.
struct SProgressLog
{
    std::vector<SDownloadProgress> aCalls;
    // The answer to a report, by the reports so far (this one included).
    std::function<EProgressAnswer(const SProgressLog &)> fnAnswer;

    // The progress function that records into this log; the log outlives it.
    FnDownloadProgress Function();
};
