/*
 * Fills the test server's folder with the files the fetch tests ask for, and builds the callback
 * that logs progress reports.
 */
#include "HttpFixture.h"

#include "update/UrlFetch.h"

#include <QRandomGenerator>

void HttpFixture::SetUp()
{
    ASSERT_TRUE(m_home.Server().IsRunning());
    ASSERT_TRUE(m_dir.isValid());
    m_page = "<html><body><p>Velmora updates</p></body></html>\n";
    m_big.resize(kBigSize);
    // The fixed seed gives the same bytes in every run, zeros and values above ASCII among them,
    // which careless text handling would damage.
    QRandomGenerator generator(7);
    for (char &c : m_big)
        c = char(generator.bounded(256));
    ASSERT_TRUE(WriteFile(Served("page.htm"), m_page));
    ASSERT_TRUE(WriteFile(Served("latin1.htm"), QByteArray("caf\xe9 \xa0\xff")));
    ASSERT_TRUE(WriteFile(Served("big.bin"), m_big));
    ASSERT_TRUE(WriteFile(Served("cap.bin"), QByteArray(int(kMaxPageBytes), 'c')));
    ASSERT_TRUE(WriteFile(Served("overcap.bin"), QByteArray(int(kMaxPageBytes) + 1, 'o')));
}

FnDownloadProgress SProgressLog::Function()
{
    return [this](const SDownloadProgress &progress) {
        aCalls.push_back(progress);
        return fnAnswer ? fnAnswer(*this) : EProgressAnswer::Continue;
    };
}
