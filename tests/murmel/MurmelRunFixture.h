#pragma once

#include "MurmelHome.h"

#include <QByteArrayList>

#include <gtest/gtest.h>

// A fresh home per test and the ways a test talks to the murmel program.
class MurmelRunFixture
{
protected:
    using Env = std::map<QString, QString>;

    // Runs murmel; it must end and write nothing to standard error.
    MurmelResult RunMurmel(const QStringList &args, const Env &env = {})
    {
        MurmelResult result = RunMurmelProgram(args, home.Environment(env));
        EXPECT_TRUE(result.bFinished) << "murmel did not end";
        EXPECT_EQ(result.err, QByteArray());
        return result;
    }

    // Runs murmel on the offscreen platform; strKeys is typed into its dialog.
    MurmelResult Answer(const QStringList &args, const QString &strKeys, Env env = {})
    {
        env["QT_QPA_PLATFORM"] = "offscreen";
        env["MURMEL_TEST_KEYS"] = strKeys;
        return RunMurmel(args, env);
    }

    // Saves a password the way a user does: types it, ticks "Save Password", OK.
    void Save(const QString &prompt, const QString &password)
    {
        const MurmelResult result = Answer({prompt}, password + "\t \n");
        EXPECT_EQ(result.out, password.toUtf8() + "\n");
        EXPECT_EQ(result.nExitCode, 0);
    }

    // The prompts edit mode lists.
    QByteArrayList Listed()
    {
        const MurmelResult result = RunMurmel({"-EDIT"});
        EXPECT_EQ(result.nExitCode, 0);
        QByteArrayList lines = result.out.split('\n');
        EXPECT_EQ(lines.takeLast(), QByteArray()) << "every line ends in \\n";
        return lines;
    }

    MurmelHome home;
};

inline const QByteArray kFatalLine = "Fatal Error: Qt initialization failed\n";
