#include <QApplication>
#include <gtest/gtest.h>

// Test discovery runs this program with --gtest_list_tests at build time, where
// no display may exist: list before the application object is created.
int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
