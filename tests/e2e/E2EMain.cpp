#include <QCoreApplication>

#include <gtest/gtest.h>

// The tests need Qt's core (settings, processes), but no window: the password
// helper runs as a program of its own.
int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
