#include "popup/preview.h"

#include "history/whitespace.h"

QString make_preview(const QString &text)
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
    for (int points = 0; points < PREVIEW_LENGTH && i < end; ++points) {
        const QChar c = text[i++];
        if (c == u'\r' || c == u'\n') {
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
