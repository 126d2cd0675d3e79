/*
 * Builds the dialog font; the style hint steers substitution towards sans serif.
 */
#include "murmel/TemplateFont.h"

#include <QString>

QFont TemplateFont()
{
    QFont font(QStringLiteral("MS Shell Dlg"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(8);
    return font;
}
