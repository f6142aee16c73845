#pragma once
// What the popup shows of a text: the one-line preview of its row, the part of
// it that its tooltip shows, and the part a screen reader is given to read.
#include <QFont>
#include <QString>
#include <QStringView>

#include <functional>

inline constexpr int PREVIEW_LENGTH = 72;
// About fifty words, some twenty seconds at a screen reader's usual rate: a
// description is read out whole each time its row is reached, so it is cut far
// shorter than the screenful a tooltip may show.
inline constexpr int SPOKEN_LENGTH = 300;

// One line for a row: each line end (U+000A to U+000D, U+0085, U+2028, U+2029)
// becomes a space, white space at both ends goes, and past 72 code points the
// rest becomes "…". Costs O(72) plus the white space at the ends, never the
// length of the text.
QString make_preview(const QString &text);

// A row's accessible description: like the preview, but SPOKEN_LENGTH code
// points long and with its line breaks kept. The same costs as the preview.
QString spoken_excerpt(const QString &text);

// How much of one line a tooltip shows: given the line's head (at most the
// screen's max_columns UTF-16 units of it; more is true when the line goes on
// past them), the number of units kept before a "…", or head.size() to keep
// all of it, with no "…" unless the line goes on.
using LineFit = std::function<qsizetype(QStringView head, bool more)>;

// As much of the text as a tooltip can show on a screen: at most max_lines lines,
// each ended where the tooltip breaks one (a line feed, U+2028 or U+2029), of at
// most max_columns UTF-16 units each (a character is never split), each cut
// further by fit when one is given, with "…" at the end of a cut line and a last
// line "…" when lines were left out. White space is kept as it is. Costs
// O(max_lines × max_columns) plus finding the end of each line shown, never a
// layout of the whole text.
QString screenful(const QString &text, int max_lines, int max_columns, const LineFit &fit = {});

// Lines at most width pixels wide in font, the "…" included; a line is laid out
// no further than its head.
LineFit fit_in_pixels(const QFont &font, int width);
