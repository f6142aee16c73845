#include "popup/preview.h"

#include "history/whitespace.h"

#include <QFontMetricsF>
#include <QTextOption>

#include <cmath>

namespace {

// Where a tooltip's line ends, the only code points Qt 6.4's rich text breaks a
// line at: a line feed or U+2029 starts a new block, U+2028 a new line within
// one. A CR in white-space: pre is dropped; U+000B, U+000C, U+0085 break nothing.
constexpr bool ends_tooltip_line(char16_t c) { return c == u'\n' || c == 0x2028 || c == 0x2029; }

// Unicode's line ends (its mandatory breaks): a row shows each as a space, for
// Qt either breaks its label there or draws a box for it.
constexpr bool ends_line(char16_t c) { return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029; }

// The text without the white space at both ends, cut after max_points code
// points with "…" for the rest; one_line makes each line end a space.
QString trimmed_head(const QString &text, int max_points, bool one_line)
{
    // Line ends are white space themselves, so trimming first and replacing
    // afterwards gives the same line.
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && is_white_space(text[begin].unicode()))
        ++begin;
    while (end > begin && is_white_space(text[end - 1].unicode()))
        --end;

    QString line;
    qsizetype i = begin;
    for (int points = 0; points < max_points && i < end; ++points) {
        const QChar c = text[i++];
        if (one_line && ends_line(c.unicode())) {
            line += QLatin1Char(' ');
        } else {
            line += c;
            if (c.isHighSurrogate() && i < end && text[i].isLowSurrogate())
                line += text[i++];
        }
    }
    if (i < end)
        line += QChar(0x2026);
    return line;
}

}  // namespace

QString make_preview(const QString &text) { return trimmed_head(text, PREVIEW_LENGTH, true); }

QString spoken_excerpt(const QString &text) { return trimmed_head(text, SPOKEN_LENGTH, false); }

QString screenful(const QString &text, int max_lines, int max_columns, const LineFit &fit)
{
    const QChar ellipsis(0x2026);
    QString out;
    const qsizetype n = text.size();
    qsizetype pos = 0;
    for (int line = 0; line < max_lines; ++line) {
        qsizetype end = pos;
        while (end < n && !ends_tooltip_line(text[end].unicode()))
            ++end;
        const bool last = end == n;
        qsizetype cut = qMin(end, pos + max_columns);
        if (cut < end && cut > pos && text[cut].isLowSurrogate() && text[cut - 1].isHighSurrogate())
            --cut;
        const QStringView head = QStringView(text).sliced(pos, cut - pos);
        const qsizetype keep = fit ? qBound(qsizetype(0), fit(head, cut < end), head.size()) : head.size();
        out += head.first(keep);
        if (pos + keep < end)
            out += ellipsis;
        if (last)
            return out;
        out += text[end];  // the line end itself, which the tooltip breaks at as the text does
        pos = end + 1;
    }
    // The lines shown end exactly where the text ends with a line break.
    if (pos < n)
        out += ellipsis;
    return out;
}

LineFit fit_in_pixels(const QFont &font, int width)
{
    const QFontMetricsF metrics(font);
    const qreal room = width - metrics.horizontalAdvance(QChar(0x2026));
    // Rich text's tab stops, as a tooltip lays its text out.
    const qreal tab = QTextOption().tabStopDistance();
    // Character by character from the font's cached advances: shaping each line
    // would cost far more, and the sum bounds the shaped width closely enough.
    return [metrics, width, room, tab](QStringView head, bool more) -> qsizetype {
        qreal x = 0;
        qsizetype fits = 0;  // units that fit beside the "…"
        for (qsizetype i = 0; i < head.size();) {
            const qsizetype n = head[i].isHighSurrogate() && i + 1 < head.size() && head[i + 1].isLowSurrogate() ? 2 : 1;
            if (head[i] == u'\t')
                x = (std::floor(x / tab) + 1) * tab;
            else
                x += n == 1 ? metrics.horizontalAdvance(head[i]) : metrics.horizontalAdvance(head.sliced(i, 2).toString());
            if (x > width)
                return fits;
            i += n;
            if (x <= room)
                fits = i;
        }
        return more ? fits : head.size();
    };
}
