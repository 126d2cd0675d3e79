#pragma once

#include "murmel/DataBlob.h"

#include <QByteArray>

#include <vector>

class CKeyRing;
class CSecret;

// The saved passwords in memory, in store order. The list owns every blob.
using CSavedEntryList = std::vector<DATA_BLOB>;

// The "Setting" value is N, then for every entry its length Li and its Li bytes
// (all counts 32-bit little-endian, nothing else).

// Replaces list with the entries of data. Reads nothing beyond data; a value
// whose count or lengths run past its end keeps the complete entries before the
// damage.
void ParseSavedEntries(CSavedEntryList &list, const QByteArray &data);

// The value bytes for list.
void BuildSavedEntries(const CSavedEntryList &list, QByteArray &data);

// Empties list, freeing every blob.
void FreeSavedEntries(CSavedEntryList &list);

// Protects password (saved with a terminating zero byte) with the prompt as its
// description and appends it. Returns the new index, or -1 when protecting failed
// (the list is unchanged).
int AddSavedEntry(CKeyRing &keys, CSavedEntryList &list, const QByteArray &prompt,
                  const CSecret &password);

// Replaces entry nIndex in place; when protecting fails the old entry stays.
void ReplaceSavedEntry(CKeyRing &keys, CSavedEntryList &list, int nIndex, const QByteArray &prompt,
                       const CSecret &password);

// How FindSavedEntry may match a prompt.
enum class EFindSaved
{
    // Only the entry saved under exactly this prompt: for saving, and for a
    // question whose words may name an account that is not its own (a key's
    // passphrase or PIN).
    ExactPrompt,
    // That entry first, else the entry whose account (CUserAtHost: the whole
    // user and the whole host of the first "@") is the prompt's.
    ForAnswer,
};

// The entry that answers prompt, or -1. Unreadable entries are skipped.
int FindSavedEntry(const CKeyRing &keys, const CSavedEntryList &list, const QByteArray &prompt,
                   CSecret &password, EFindSaved find);

// Entry nIndex's description (the prompt it was saved under) and password; false
// when nIndex is out of range or the entry cannot be opened.
bool GetSavedEntry(const CKeyRing &keys, const CSavedEntryList &list, int nIndex,
                   QByteArray &description, CSecret &password);

// Removes entry nIndex (0 <= nIndex < size); later entries move up by one.
bool RemoveSavedEntry(CSavedEntryList &list, int nIndex);
