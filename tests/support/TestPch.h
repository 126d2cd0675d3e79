#pragma once

// Precompiled once for every test program of a build folder: GoogleTest and the
// Qt headers are most of what a test file costs to compile. Only headers that
// read no per-program macro belong here (QtTest reads QT_TESTCASE_BUILDDIR and
// which Qt modules a program links, so each file includes it itself); a header
// that did would make the compiler refuse the shared copy. Test files still
// include what they use: a build with CMAKE_DISABLE_PRECOMPILE_HEADERS=ON must
// compile as well.

#include <gtest/gtest.h>

#include <QApplication>
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>
