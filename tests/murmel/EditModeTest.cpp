/*
 * Runs murmel with its edit switch on saved prompts and checks both the output and what is left in
 * the store. Without a delete number it lists the prompts; with one it deletes that entry and
 * prints nothing, so the tests list again or compare the store's bytes to see the effect.
 */
#include "MurmelRunFixture.h"

namespace {

class EditModeTest : public MurmelRunFixture, public testing::Test
{
protected:
    void SaveThree()
    {
        Save("joe@alpha's Password:", "a");
        Save("ann@beta's Password:", "b");
        Save("Enter passphrase for key '/home/joe/.ssh/id_ed25519':", "c");
    }
    // Same order as in SaveThree, so an index here is also the number that deletes the entry,
    // counted from 0.
    const QByteArrayList three{"joe@alpha's Password:", "ann@beta's Password:",
                               "Enter passphrase for key '/home/joe/.ssh/id_ed25519':"};
};

TEST_F(EditModeTest, ListsThePromptsInStoreOrder)
{
    SaveThree();
    EXPECT_EQ(Listed(), three);
}

TEST_F(EditModeTest, DeletesByNumberSilently)
{
    SaveThree();
    const MurmelResult result = RunMurmel({"-EDIT", "d1"});
    EXPECT_EQ(result.out, QByteArray());
    EXPECT_EQ(result.nExitCode, 0);
    EXPECT_EQ(Listed(), (QByteArrayList{three[0], three[2]}));
    // The number may stand anywhere in the prompt, after a lower-case d.
    RunMurmel({"/EDIT", "remove", "xd1y"});
    // The first deletion moved the passphrase entry from number 2 to 1, so this d1 removes it.
    EXPECT_EQ(Listed(), QByteArrayList{three[0]});
}

TEST_F(EditModeTest, NumberBeyondTheEntriesChangesNothing)
{
    SaveThree();
    const QByteArray before = home.StoreValue();
    // Three entries have the numbers 0 to 2, so d3 is the first one past the end.
    for (const char *arg : {"d7", "d3", "d99999999999"}) {
        const MurmelResult result = RunMurmel({"-EDIT", arg});
        EXPECT_EQ(result.out, QByteArray()) << arg;
        EXPECT_EQ(home.StoreValue(), before) << arg;
    }
    // "D1" is no number for deleting: edit mode lists instead.
    EXPECT_EQ(RunMurmel({"-EDIT", "D1"}).out, three.join('\n') + "\n");
}

TEST_F(EditModeTest, WithoutAStoreListsNothingAndDeletingWritesAnEmptyOne)
{
    const MurmelResult list = RunMurmel({"-EDIT"});
    EXPECT_EQ(list.out, QByteArray());
    EXPECT_EQ(list.nExitCode, 0);
    EXPECT_TRUE(home.StoreValue().isEmpty());

    EXPECT_EQ(RunMurmel({"-EDIT", "d0"}).out, QByteArray());
    // Listing left no store behind, but a delete that finds no entry still writes one.
    EXPECT_EQ(home.StoreValue(), QByteArray(4, '\0'));
}

} // namespace
