#include "popup/preview.h"

#include "history/whitespace.h"

namespace {

// The text without the white space at both ends, cut after max_points code
// points with "…" for the rest; one_line makes each CR and LF a space.
QString trimmed_head(const QString &text, int max_points, bool one_line)
{
    // CR and LF are white space themselves, so trimming first and replacing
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
        if (one_line && (c == u'\r' || c == u'\n')) {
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

QString screenful(const QString &text, int max_lines, int max_columns)
{
    const QChar ellipsis(0x2026);
    QString out;
    const qsizetype n = text.size();
    qsizetype pos = 0;
    for (int line = 0; line < max_lines; ++line) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), pos);
        const bool last = end < 0;
        if (last)
            end = n;
        qsizetype cut = qMin(end, pos + max_columns);
        if (cut < end && cut > pos && text[cut].isLowSurrogate() && text[cut - 1].isHighSurrogate())
            --cut;
        if (line > 0)
            out += QLatin1Char('\n');
        out += QStringView(text).sliced(pos, cut - pos);
        if (cut < end)
            out += ellipsis;
        if (last)
            return out;
        pos = end + 1;
    }
    // The lines shown end exactly where the text ends with a line break.
    out += QLatin1Char('\n');
    if (pos < n)
        out += ellipsis;
    return out;
}
