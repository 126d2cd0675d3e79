#pragma once

#include <QString>

#include <gtest/gtest.h>

class CDataView;

// Every test of the main window starts with empty settings in a folder of its own
// and with no scripted answers left over.
class AppTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // A path in the test's own temporary folder.
    static QString TempPath(const QString &strName);
    // Writes a tunnel file holding the given servers.
    static void WriteTunnelFile(const QString &strPath, const QStringList &aHosts);
};
