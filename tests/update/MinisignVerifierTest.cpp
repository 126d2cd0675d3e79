/*
 * Checks signature verification end to end: each row writes a file, signs it with a generated
 * minisign key, may tamper with one thing, and compares the verifier's answer with the expected
 * one. The key pairs come from the shared test home, while file and signature live in a temporary
 * folder of the row's own. A separate test feeds the key parser good and malformed text directly,
 * without files.
 */
#include "UpdateTestSupport.h"

#include "update/MinisignVerifier.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

namespace {

enum class ESetup
{
    Signed,
    SignedLegacy,
    FileChangedAfterSigning,
    SignedByOtherKey,
    NoSignature,
    TrustedCommentChanged,
    SignatureLineChanged,
    SignatureIsText,
    NoTrustedKey,
    KeyAmongOthers,
};

struct SVerifyCase
{
    // Becomes part of the test name, so it must be unique and hold only letters, digits and
    // underscores, as googletest demands.
    const char *pszName;
    ESetup setup;
    // Expected answer, and also whether the failure reason must stay empty.
    bool bValid;
};

// Test names and failure messages show the row by its name.
void PrintTo(const SVerifyCase &row, std::ostream *pOut)
{
    *pOut << row.pszName;
}

class MinisignVerifierTest : public ::testing::TestWithParam<SVerifyCase>
{
protected:
    CUpdateTestHome &m_home = CUpdateTestHome::Get();
    QTemporaryDir m_dir;
};

// nLine counts from 0 and must exist in text. A final newline survives, because split() yields an
// empty last item that join() puts back.
QByteArray ReplaceLine(const QByteArray &text, int nLine, const QByteArray &line)
{
    QList<QByteArray> aLines = text.split('\n');
    aLines[nLine] = line;
    return aLines.join('\n');
}

TEST_P(MinisignVerifierTest, AcceptsOnlyAnIntactSignatureByATrustedKey)
{
    ASSERT_TRUE(m_home.Key().IsValid());
    ASSERT_TRUE(m_home.OtherKey().IsValid());
    const QString strFile = m_dir.path() + "/fetchling";
    const QString strSig = strFile + ".minisig";
    ASSERT_TRUE(WriteFile(strFile, TestUpdaterScript(), true));
    QStringList aKeys{m_home.Key().PublicKey()};

    // Signing comes first and tampering follows in the second switch; a change made before signing
    // would be covered by the signature and prove nothing.
    switch (GetParam().setup) {
    case ESetup::SignedByOtherKey:
        ASSERT_TRUE(m_home.OtherKey().Sign(strFile));
        break;
    case ESetup::SignedLegacy:
        ASSERT_TRUE(m_home.Key().Sign(strFile, true));
        break;
    case ESetup::NoSignature:
        break;
    default:
        ASSERT_TRUE(m_home.Key().Sign(strFile));
        break;
    }
    const QByteArray sig = ReadFile(strSig);
    switch (GetParam().setup) {
    case ESetup::FileChangedAfterSigning:
        ASSERT_TRUE(WriteFile(strFile, TestUpdaterScript() + "rm -rf \"$HOME\"\n"));
        break;
    case ESetup::TrustedCommentChanged:
        // Index 2 is the trusted comment. The file's own signature stays intact, so only a check
        // of the signature over the comment can reject this row.
        ASSERT_TRUE(WriteFile(strSig, ReplaceLine(sig, 2, "trusted comment: file:other")));
        break;
    case ESetup::SignatureLineChanged: {
        QByteArray line = sig.split('\n')[1];
        // The character always changes and stays valid base64. Character 20 starts at bit 120,
        // which is byte 15, past the 2 algorithm and 8 key id bytes, so the key still matches and
        // the signature itself must fail.
        line[20] = line[20] == 'A' ? 'B' : 'A';
        ASSERT_TRUE(WriteFile(strSig, ReplaceLine(sig, 1, line)));
        break;
    }
    case ESetup::SignatureIsText:
        ASSERT_TRUE(WriteFile(strSig, "signed by me\n"));
        break;
    case ESetup::NoTrustedKey:
        aKeys.clear();
        break;
    // The matching key comes last in its entry and an unusable entry follows, so neither the
    // comment line, the foreign key nor the bad entry may end the search.
    case ESetup::KeyAmongOthers:
        // As a pasted ".pub" file, after a key of someone else, comma-separated.
        aKeys = QStringList{"untrusted comment: minisign public key 1234\n" +
                                m_home.OtherKey().PublicKey() + ", " + m_home.Key().PublicKey(),
                            "not-a-key"};
        break;
    default:
        break;
    }

    const CMinisignVerifier verifier(aKeys);
    QString strReason;
    EXPECT_EQ(verifier.VerifyFile(strFile, strSig, &strReason), GetParam().bValid)
        << qPrintable(strReason);
    // Checks both directions: an accepted file leaves no reason, and a rejected one must give
    // some.
    EXPECT_EQ(strReason.isEmpty(), GetParam().bValid);
}

// The lambda names the tests after their rows; without it they would carry only index numbers.
INSTANTIATE_TEST_SUITE_P(
    Signatures, MinisignVerifierTest,
    ::testing::Values(SVerifyCase{"Signed", ESetup::Signed, true},
                      SVerifyCase{"SignedLegacy", ESetup::SignedLegacy, true},
                      SVerifyCase{"KeyAmongOthers", ESetup::KeyAmongOthers, true},
                      SVerifyCase{"FileChangedAfterSigning", ESetup::FileChangedAfterSigning,
                                  false},
                      SVerifyCase{"SignedByOtherKey", ESetup::SignedByOtherKey, false},
                      SVerifyCase{"NoSignature", ESetup::NoSignature, false},
                      SVerifyCase{"TrustedCommentChanged", ESetup::TrustedCommentChanged, false},
                      SVerifyCase{"SignatureLineChanged", ESetup::SignatureLineChanged, false},
                      SVerifyCase{"SignatureIsText", ESetup::SignatureIsText, false},
                      SVerifyCase{"NoTrustedKey", ESetup::NoTrustedKey, false}),
    [](const auto &info) { return std::string(info.param.pszName); });

TEST(MinisignKeyTest, ReadsOnlyWellFormedKeys)
{
    EXPECT_TRUE(CMinisignVerifier::ParsePublicKey(
        QStringLiteral("RWRxo2y2YZJRApuMP0tn6SClR53Ehc2U5WYMcyCD74bvZJYxowo1AYnP")));
    // Cut short, not base64, a signature line instead of a key.
    EXPECT_FALSE(CMinisignVerifier::ParsePublicKey(QStringLiteral("RWRxo2y2YZJRApuMP0tn6SClR53E")));
    // Same length as the good key with only the last character outside the base64 alphabet, so a
    // decoder that skips unknown characters is not enough.
    EXPECT_FALSE(CMinisignVerifier::ParsePublicKey(
        QStringLiteral("RWRxo2y2YZJRApuMP0tn6SClR53Ehc2U5WYMcyCD74bvZJYxowo1AYn*")));
    EXPECT_FALSE(CMinisignVerifier::ParsePublicKey(
        QStringLiteral("RUQBD5yceedHcoZvnBbyu2/z67oyx/5xzl2Et8aW7PTJChaT7wxjswsmlc1wp66Mm+xpm81nzE/"
                       "+fm819N1XlXcS1v8JlR5lJQc=")));
    // Unusable entries are dropped, leaving a verifier with no keys.
    EXPECT_EQ(CMinisignVerifier({QStringLiteral("a b, c")}).KeyCount(), 0);
}

} // namespace
