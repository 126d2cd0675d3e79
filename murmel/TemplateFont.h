#pragma once

#include <QFont>

// The prompt dialogs' template font, 8 point "MS Shell Dlg"; the system puts its
// sans font in. The templates' dialog units are units of this font.
QFont TemplateFont();
