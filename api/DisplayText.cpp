/*
 * Shortens long text for layout; the bound counts UTF-16 units and excludes the added ellipsis, so
 * a cut result can be one unit longer.
 */
#include "api/DisplayText.h"

namespace DisplayText {

QString bounded(const QString& text, int maxCharacters)
{
    if (text.size() <= maxCharacters)
        return text;
    int cut = qMax(0, maxCharacters);
    if (cut > 0 && text.at(cut - 1).isHighSurrogate())
        --cut;
    return text.left(cut) + QChar(0x2026);
}

} // namespace DisplayText
