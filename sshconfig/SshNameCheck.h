#pragma once

#include <QString>

// Why ssh could misread the name in a configuration file or on its command
// line, or "" when it reads it as the one word it is: no blanks or control
// characters, only ASCII, no quotes or backslashes, no pattern or list characters (* ? !
// ,), no token start (%), no comment (#), no '=' and no leading '-'. A host
// name also takes no '@' or ':', which would split it into user and port.
QString WhyUnsafeName(const QString &strName, bool bHost);

// The name as a line may show it: a control character, a blank other than
// the space, a backslash and every character beyond ASCII as \x{NN}, the
// whole in double quotes (a quote inside as \").
QString PrintableName(const QString &strName);
