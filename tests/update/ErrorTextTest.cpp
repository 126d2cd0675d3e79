/*
 * Checks the message FormatError builds from a prefix and an error code, one table row per test.
 * The expected layout is the prefix, " ->", the code and a newline, followed by the code's
 * sentence and another newline when the code has a text. The row's name becomes part of the test's
 * name, so it has to be unique and made of letters and digits.
 */
#include "update/ErrorText.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

struct SFormatCase
{
    const char *pszName;
    int nError;
    const char *pszPrefix;
    // Compared in full, spaces included: the prefix "ERROR " ends in a space of its own, so code
    // 995 gives "ERROR  ->995" with two. Code 4711 has no text and ends right after its number's
    // newline.
    const char *pszExpected;
};

// Test names and failure messages show the row by its name.
void PrintTo(const SFormatCase &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

class FormatErrorTest : public ::testing::TestWithParam<SFormatCase>
{
};

TEST_P(FormatErrorTest, AppendsCodeAndText)
{
    // As a std::string the result is compared by content with the C string, and a mismatch prints
    // readably.
    EXPECT_EQ(FormatError(QString::fromUtf8(GetParam().pszPrefix), GetParam().nError).toStdString(),
              GetParam().pszExpected);
}

// The messages of the web update are built from these prefixes.
INSTANTIATE_TEST_SUITE_P(
    Messages, FormatErrorTest,
    ::testing::Values(
        SFormatCase{"PageNotFound", 2, "Error Connecting http://h/upd/update.htm\nError",
                    "Error Connecting http://h/upd/update.htm\nError ->2\n"
                    "The system cannot find the file specified.\n"},
        SFormatCase{"OtherStatus", 0, "Error Connecting http://h/u\nError",
                    "Error Connecting http://h/u\nError ->0\n"
                    "The operation completed successfully.\n"},
        SFormatCase{"Aborted", 995, "Copy http://h/bin/fetchling\nERROR ",
                    "Copy http://h/bin/fetchling\nERROR  ->995\nThe I/O operation has been "
                    "aborted because of either a thread exit or an application request.\n"},
        SFormatCase{"CannotCreate", 5, "Copy u\nERROR ", "Copy u\nERROR  ->5\nAccess is denied.\n"},
        SFormatCase{"NotHttp", 50, "p", "p ->50\nThe request is not supported.\n"},
        SFormatCase{"DiskFull", 112, "p", "p ->112\nThere is not enough space on the disk.\n"},
        SFormatCase{"CodeWithoutText", 4711, "p", "p ->4711\n"},
        // An address with escapes must come out as written, not as placeholders.
        SFormatCase{"PercentInAddress", 2, "Error Connecting http://h/a%201%2.htm\nError",
                    "Error Connecting http://h/a%201%2.htm\nError ->2\n"
                    "The system cannot find the file specified.\n"}),
    [](const auto &info) { return std::string(info.param.pszName); });

} // namespace
