/*
 * Checks that tunnel trees survive saving and loading, that the first layout still loads, and that
 * damaged bytes are refused with a reason. Most input bytes come from a builder here and not from
 * TunFile::Save, so a mistake that Save and Load share can still show. Whole trees are compared as
 * a flat list of text lines, and single fields directly on the loaded nodes. The files lie in a
 * temporary folder that belongs to the fixture and goes with it.
 */
#include "model/TunFile.h"
#include "model/TunModel.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Builds tunnel file bytes by hand, as an older or a hostile writer would.
struct Bytes
{
    QByteArray data;
    // Low byte first: the version word 0x02000000 becomes the bytes 00 00 00 02.
    Bytes &U32(uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            data.append(char(v >> (8 * i)));
        return *this;
    }
    // The length in front counts bytes, not characters: u"Internet" has 8 units, so 16 is written
    // and 16 bytes follow, without a closing zero.
    Bytes &Str(const char16_t *text)
    {
        QByteArray units;
        for (const char16_t *p = text; *p; ++p)
            units.append(char(*p & 0xff)).append(char(*p >> 8));
        U32(uint32_t(units.size()));
        data.append(units);
        return *this;
    }
    // A record of the first layout, which has no loopback field. Only the number of children is
    // written; their records must follow by further calls, a child's whole subtree before its next
    // sibling.
    Bytes &RecordV1(int32_t type, const char16_t *user, const char16_t *host, uint32_t port,
                    uint32_t tport, int32_t ttype, int32_t children)
    {
        return U32(type).Str(user).Str(host).U32(port).U32(tport).U32(ttype).U32(children);
    }
    // Like RecordV1, with local added before children. The version word isn't part of it and has
    // to be written once, ahead of the top record.
    Bytes &RecordV2(int32_t type, const char16_t *user, const char16_t *host, uint32_t port,
                    uint32_t tport, int32_t ttype, int32_t local, int32_t children)
    {
        return U32(type).Str(user).Str(host).U32(port).U32(tport).U32(ttype).U32(local).U32(
            children);
    }
};

// A flat description of a tree: depth, kind, text.
QStringList Describe(const CTunModel &model)
{
    QStringList lines;
    // A std::function, because the lambda has to call itself by name. A line is indented two
    // spaces per level and then holds kind, text and state: "  1 u@h:22 1" is a server below the
    // Internet node, in state 1.
    std::function<void(const _TUNDATA *, int)> walk = [&](const _TUNDATA *p, int depth) {
        lines << QStringLiteral("%1%2 %3 %4")
                     .arg(QString(depth * 2, ' '))
                     .arg(p->nType)
                     .arg(CTunModel::GetText(p))
                     .arg(p->GetState());
        for (const _TUNDATA *c : p->aChildren)
            walk(c, depth + 1);
    };
    // The model's root itself gets no line, so the Internet node stands at depth 0. A model
    // without a root gives an empty list.
    if (model.m_pRoot)
        for (const _TUNDATA *c : model.m_pRoot->aChildren)
            walk(c, 0);
    return lines;
}

class TunFileTest : public testing::Test
{
protected:
    QString Write(const QByteArray &bytes, const char *name = "t.tun")
    {
        // The file is closed when f goes out of scope, so the bytes are written out before the
        // caller opens the path.
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    QTemporaryDir dir;
};

TEST_F(TunFileTest, SavedTreeLoadsBackTheSame)
{
    CTunModel model;
    _TUNDATA *internet = model.Add({TUN_INTERNET, "", "Internet", 0, 0, 0, 0}, nullptr);
    _TUNDATA *s1 = model.Add({TUN_SERVER, "", "h\u00fcst", 22, 0, 0, 1}, internet); // empty user
    model.Add({TUN_TUNNEL, "", "web", 80, 8080, FWD_LOCAL, 0}, s1);
    _TUNDATA *c1 = model.Add({TUN_CHAINED, "u2", "inner", 22, 0, FWD_LOCAL, 1}, s1);
    model.Add({TUN_TUNNEL, "", "", 0, 1080, FWD_DYNAMIC, 1}, c1);
    model.Add({TUN_TUNNEL, "", "db", 5432, 15432, FWD_REMOTE, 1}, s1);
    _TUNDATA *s2 = model.Add({TUN_SERVER, "bob", "two", 2222, 0, 0, 1}, internet);
    s1->SetState(ST_CONNECTED); // states are not stored
    s2->SetState(ST_FAILED);

    const QString path = dir.filePath("tree.tun");
    QString reason;
    ASSERT_TRUE(TunFile::Save(model, path, &reason)) << qPrintable(reason);

    CTunModel loaded;
    ASSERT_TRUE(TunFile::Load(path, loaded, &reason)) << qPrintable(reason);
    EXPECT_FALSE(loaded.m_bModified);
    // Describe prints the state, and loaded servers are expected to be disconnected. The two
    // servers changed above are set back, or the comparison would fail on their states alone.
    s1->SetState(ST_DISCONNECTED);
    s2->SetState(ST_DISCONNECTED);
    EXPECT_EQ(Describe(loaded), Describe(model));

    // The bytes of the top of the file: version word, then the Internet node.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray head = f.read(4 + 4 + 4 + 4 + 16);
    EXPECT_EQ(head, Bytes().U32(0x02000000u).U32(0).U32(0).Str(u"Internet").data);
}

TEST_F(TunFileTest, FirstLayoutReadsWithLoopbackOnlyTunnels)
{
    // There is no version word: the file begins directly with the kind of the top record. The
    // child counts 1 and 2 put the server below the Internet node, and both the tunnel and the
    // chained server below that server.
    Bytes b;
    b.RecordV1(TUN_INTERNET, u"", u"Internet", 0, 0, 0, 1)
        .RecordV1(TUN_SERVER, u"u", u"h", 22, 0, 0, 2)
        .RecordV1(TUN_TUNNEL, u"", u"web", 80, 8080, FWD_REMOTE, 0)
        .RecordV1(TUN_CHAINED, u"u2", u"in", 22, 2201, FWD_LOCAL, 0);
    CTunModel model;
    QString reason;
    ASSERT_TRUE(TunFile::Load(Write(b.data), model, &reason)) << qPrintable(reason);
    const QStringList expected = {"0 Internet 0", "  1 u@h:22 1", "    3 R8080:web:80 0",
                                  "    2 L2201:u2@in:22 1"};
    EXPECT_EQ(Describe(model), expected);
    EXPECT_EQ(model.m_pRoot->aChildren[0]->aChildren[0]->aChildren[0]->bLocalhostOnly, 1);

    // Saving writes the current layout; it reads back the same.
    ASSERT_TRUE(TunFile::Save(model, dir.filePath("v2.tun")));
    CTunModel again;
    ASSERT_TRUE(TunFile::Load(dir.filePath("v2.tun"), again));
    EXPECT_EQ(Describe(again), expected);
}

TEST_F(TunFileTest, TextEndsAtAnEmbeddedZeroAndOddLengthsLoseNoRecord)
{
    Bytes b;
    b.U32(0x02000000u).RecordV2(TUN_INTERNET, u"", u"Internet", 0, 0, 0, 0, 1);
    // The user field has 6 bytes: the text ends at the zero unit, yet the "b" behind it must be
    // skipped. The host's 3 bytes hold one whole unit, "h", and a stray byte that must be skipped
    // too; otherwise the port 22 would be read from the wrong place.
    b.U32(TUN_SERVER).U32(6).data.append(QByteArray("a\0\0\0b\0", 6)); // "a", zero, "b"
    b.U32(3).data.append(QByteArray("h\0x", 3));                       // odd length
    b.U32(22).U32(0).U32(0).U32(1).U32(0);
    CTunModel model;
    QString reason;
    ASSERT_TRUE(TunFile::Load(Write(b.data), model, &reason)) << qPrintable(reason);
    EXPECT_EQ(Describe(model), (QStringList{"0 Internet 0", "  1 a@h:22 1"}));
}

struct DamagedCase
{
    const char *name;
    std::function<QByteArray()> bytes;
    const char *reason;
};

class DamagedFileTest : public TunFileTest, public testing::WithParamInterface<DamagedCase>
{
};

TEST_P(DamagedFileTest, IsRefusedWithAReasonAndLeavesNothing)
{
    CTunModel model;
    QString reason;
    EXPECT_FALSE(TunFile::Load(Write(GetParam().bytes()), model, &reason));
    EXPECT_TRUE(reason.contains(QString::fromUtf8(GetParam().reason))) << qPrintable(reason);
    // A failed load may not leave a half-built tree, so the root must still be null.
    EXPECT_EQ(model.m_pRoot, nullptr);
}

// Writes a single chain: the Internet node, then the given number of chained servers, then a
// tunnel. That makes levels + 2 records, one inside the other.
QByteArray Deep(int levels)
{
    Bytes b;
    b.U32(0x02000000u).RecordV2(TUN_INTERNET, u"", u"Internet", 0, 0, 0, 0, 1);
    for (int i = 0; i < levels; ++i)
        b.RecordV2(TUN_CHAINED, u"u", u"h", 22, 1, 0, 1, 1);
    b.RecordV2(TUN_TUNNEL, u"", u"x", 1, 1, 0, 1, 0);
    return b.data;
}

const DamagedCase kDamaged[] = {
    {"Empty", [] { return QByteArray(); }, "ends in the middle"},
    {"VersionOnly", [] { return Bytes().U32(0x02000000u).data; }, "ends in the middle"},
    {"CutInAString",
     [] {
         auto d =
             Bytes().U32(0x02000000u).RecordV2(TUN_INTERNET, u"", u"Internet", 0, 0, 0, 0, 0).data;
         return d.left(20);
     },
     "longer than the rest"},
    {"HugeLength", [] { return Bytes().U32(0x02000000u).U32(0).U32(0xfffffff0u).data; },
     "longer than the rest"},
    {"HugeCount",
     [] {
         return Bytes()
             .U32(0x02000000u)
             .RecordV2(TUN_INTERNET, u"", u"Internet", 0, 0, 0, 0, 0x7fffffff)
             .data;
     },
     "more than the rest"},
    {"MissingChild",
     [] {
         // Two children are announced and one is present. A record of this layout has eight 4-byte
         // words, so two need at least 64 bytes, while the one server takes 36; the count alone is
         // too large for what is left.
         return Bytes()
             .U32(0x02000000u)
             .RecordV2(TUN_INTERNET, u"", u"Internet", 0, 0, 0, 0, 2)
             .RecordV2(TUN_SERVER, u"u", u"h", 22, 0, 0, 1, 0)
             .data;
     },
     "more than the rest"},
    {"DeepNesting", [] { return Deep(200); }, "nested deeper"},
    {"TopIsNotInternet",
     [] { return Bytes().U32(0x02000000u).RecordV2(TUN_SERVER, u"u", u"h", 22, 0, 0, 1, 0).data; },
     "does not start with the Internet node"},
};

INSTANTIATE_TEST_SUITE_P(Files, DamagedFileTest, testing::ValuesIn(kDamaged),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(TunFileTest, NestingUpToTheBoundLoads)
{
    // Deep adds two records of its own, so kMaxDepth - 2 makes a chain of kMaxDepth records, which
    // must still load.
    CTunModel model;
    QString reason;
    EXPECT_TRUE(TunFile::Load(Write(Deep(CTunModel::kMaxDepth - 2)), model, &reason))
        << qPrintable(reason);
}

TEST_F(TunFileTest, MissingFileAndMissingFolderFail)
{
    CTunModel model;
    QString reason;
    EXPECT_FALSE(TunFile::Load(dir.filePath("nope.tun"), model, &reason));
    EXPECT_FALSE(reason.isEmpty());

    // The model needs a tree here, or Save would fail for having nothing to save and the missing
    // folder would go untested.
    model.Add({TUN_INTERNET, "", "Internet", 0, 0, 0, 0}, nullptr);
    EXPECT_FALSE(TunFile::Save(model, dir.filePath("missing/folder/t.tun"), &reason));
    EXPECT_FALSE(QFile::exists(dir.filePath("missing/folder/t.tun")));
}

TEST_F(TunFileTest, FailedSaveKeepsTheOldFile)
{
    const QString path = Write("old content");
    // A save that emptied the target before it found nothing to write would lose the old content;
    // the read below would show that.
    CTunModel empty; // nothing to save
    EXPECT_FALSE(TunFile::Save(empty, path));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("old content"));
}

struct ChosenPortCase
{
    const char *name;
    uint32_t state;
};

void PrintTo(const ChosenPortCase &row, std::ostream *pOut)
{
    *pOut << row.name;
}

class ChosenPortSaveTest : public TunFileTest, public testing::WithParamInterface<ChosenPortCase>
{
};

// A port the client chose is not the user's: the file keeps the 0 that asks for
// one, whatever state the server is in, and a port the user typed stays.
TEST_P(ChosenPortSaveTest, SavesZeroForAChosenPortAndKeepsATypedOne)
{
    const uint32_t state = GetParam().state;
    CTunModel model;
    _TUNDATA *internet = model.Add({TUN_INTERNET, "", "Internet", 0, 0, 0, 0}, nullptr);
    _TUNDATA *server = model.Add({TUN_SERVER, "u", "h", 22, 0, 0, 1}, internet);
    _TUNDATA *local = model.Add({TUN_TUNNEL, "", "web", 80, 0, FWD_LOCAL, 1}, server);
    _TUNDATA *dynamic = model.Add({TUN_TUNNEL, "", "", 0, 0, FWD_DYNAMIC, 1}, server);
    _TUNDATA *typed = model.Add({TUN_TUNNEL, "", "db", 5432, 15432, FWD_LOCAL, 1}, server);
    _TUNDATA *chained = model.Add({TUN_CHAINED, "u2", "inner", 22, 0, FWD_LOCAL, 1}, server);
    _TUNDATA *inner = model.Add({TUN_TUNNEL, "", "app", 80, 0, FWD_LOCAL, 1}, chained);
    // The chosen ports run from 41234 for local to 41237 for inner. With TUNF_AUTOPORT set they
    // must be saved as 0; typed has 15432 and doesn't get the flag, so its port must stay.
    uint32_t nChosen = 41234;
    for (_TUNDATA *p : {local, dynamic, chained, inner}) {
        p->nTunnelPort = nChosen++;
        p->SetFlags(TUNF_AUTOPORT);
    }
    for (_TUNDATA *p : {server, local, dynamic, typed, chained, inner})
        p->SetState(state);

    const QString path = dir.filePath("chosen.tun");
    QString reason;
    ASSERT_TRUE(TunFile::Save(model, path, &reason)) << qPrintable(reason);
    EXPECT_EQ(local->nTunnelPort.load(), 41234u) << "saving leaves the running entry as it is";

    CTunModel loaded;
    ASSERT_TRUE(TunFile::Load(path, loaded, &reason)) << qPrintable(reason);
    // The first at(0) is the Internet node, the second the server. Its children must come back in
    // the order they were added (local, dynamic, typed, chained), so index 2 is the typed port.
    const _TUNDATA *back = loaded.m_pRoot->aChildren.at(0)->aChildren.at(0);
    ASSERT_EQ(back->aChildren.size(), 4u);
    EXPECT_EQ(back->aChildren[0]->nTunnelPort.load(), 0u) << "local forward";
    EXPECT_EQ(back->aChildren[1]->nTunnelPort.load(), 0u) << "dynamic forward";
    EXPECT_EQ(back->aChildren[2]->nTunnelPort.load(), 15432u) << "the port the user typed";
    EXPECT_EQ(back->aChildren[3]->nTunnelPort.load(), 0u) << "chained server";
    ASSERT_EQ(back->aChildren[3]->aChildren.size(), 1u);
    EXPECT_EQ(back->aChildren[3]->aChildren[0]->nTunnelPort.load(), 0u)
        << "the chained server's forward";
}

INSTANTIATE_TEST_SUITE_P(States, ChosenPortSaveTest,
                         testing::Values(ChosenPortCase{"Connected", ST_CONNECTED},
                                         ChosenPortCase{"Failed", ST_FAILED},
                                         ChosenPortCase{"Waiting", ST_WAITING},
                                         ChosenPortCase{"Disconnected", ST_DISCONNECTED}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
