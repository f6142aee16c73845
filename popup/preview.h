#pragma once
#include <QString>

inline constexpr int PREVIEW_LENGTH = 72;

// One line for a row: CR and LF become spaces, white space at both ends goes, and
// past 72 code points the rest becomes "…". Costs O(72) plus the white space at
// the ends, never the length of the text.
QString make_preview(const QString &text);
