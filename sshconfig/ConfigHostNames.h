#pragma once

#include <QString>
#include <QStringList>

// The hosts of an ssh configuration that name one host: every pattern of a
// Host line without '*' or '?' and not negated, in the order of first
// appearance, in the file and in the files it includes (ssh's rules: '~' is
// the account's home, a relative name lies in ~/.ssh, globs in lexical order).
// Patterns that cannot be given to ssh as a name (a leading '-') are listed in
// skipped with the reason. False with *pstrError when the file cannot be read.
bool ConcreteHostNames(const QString &strConfig, QStringList &names, QStringList &skipped,
                       QString *pstrError);
