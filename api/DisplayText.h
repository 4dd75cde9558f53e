#pragma once

#include <QString>

// Text from the shop is kept whole but laid out only up to a bound: wrapping or
// measuring a text of several megabytes blocks the window for seconds, and no
// label, cell or choice could show that much anyway.
namespace DisplayText {

// 4000 characters: several times the longest product description a panel of the
// window can show.
constexpr int MaxShownCharacters = 4000;

// The text itself if short enough, else its beginning followed by "…". A
// surrogate pair is never cut in half.
QString bounded(const QString& text, int maxCharacters = MaxShownCharacters);

} // namespace DisplayText
