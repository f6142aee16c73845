#include "history/whitespace.h"

bool is_blank(const QString &text)
{
    for (QChar c : text)
        if (!is_white_space(c.unicode()))
            return false;
    return true;
}
