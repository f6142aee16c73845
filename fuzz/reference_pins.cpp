// A second reader of the pins file, written from the file's rules alone and sharing no code
// with the program's: UTF-8 without a byte-order mark; one JSON array (RFC 8259) whose
// strings directly inside it are the pins, blank ones and repeats dropped; the bare words
// NaN, Infinity and -Infinity taken as numbers; numbers of any size; a "\u" escape of an
// unpaired surrogate read as that unit. Slow and plain on purpose: the fuzzer compares.
#include "reference_pins.h"

#include <QList>

namespace {

bool white_space(char16_t c)
{
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 || c == 0x1680
           || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F
           || c == 0x3000;
}

bool blank(const QString &text)
{
    for (const QChar c : text)
        if (!white_space(c.unicode()))
            return false;
    return true;
}

class Reader
{
public:
    explicit Reader(const QByteArray &bytes) : d(bytes.constData()), n(bytes.size()) {}

    std::optional<QStringList> pins()
    {
        skip_space();
        if (!take('['))
            return std::nullopt;
        QStringList kept;
        skip_space();
        if (!take(']')) {
            for (;;) {
                skip_space();
                if (at('"')) {
                    QString text;
                    if (!string(&text))
                        return std::nullopt;
                    if (!blank(text) && !kept.contains(text))
                        kept << text;
                } else if (!value()) {
                    return std::nullopt;
                }
                skip_space();
                if (take(']'))
                    break;
                if (!take(','))
                    return std::nullopt;
            }
        }
        skip_space();
        if (i != n)
            return std::nullopt;
        return kept;
    }

private:
    const char *d;
    qsizetype n;
    qsizetype i = 0;

    bool at(char c) const { return i < n && d[i] == c; }
    bool take(char c)
    {
        if (!at(c))
            return false;
        ++i;
        return true;
    }
    bool word(const char *w)
    {
        qsizetype k = 0;
        while (w[k]) {
            if (i + k >= n || d[i + k] != w[k])
                return false;
            ++k;
        }
        i += k;
        return true;
    }
    bool digit() const { return i < n && d[i] >= '0' && d[i] <= '9'; }
    void skip_space()
    {
        while (i < n && (d[i] == ' ' || d[i] == '\t' || d[i] == '\n' || d[i] == '\r'))
            ++i;
    }

    // Any value, nested to any depth, with its own stack: a deep file must not exhaust ours.
    bool value()
    {
        QList<char> open;  // the closing bracket of each container still open
        for (;;) {
            skip_space();
            bool container_opened = false;
            if (take('[')) {
                skip_space();
                if (!take(']')) {
                    open << ']';
                    container_opened = true;
                }
            } else if (take('{')) {
                skip_space();
                if (!take('}')) {
                    open << '}';
                    if (!member_key())
                        return false;
                    container_opened = true;
                }
            } else if (!scalar()) {
                return false;
            }
            if (container_opened)
                continue;  // its first value comes next
            // After a value: close what ends here, then a comma starts the next one.
            for (;;) {
                if (open.isEmpty())
                    return true;
                skip_space();
                if (take(open.last())) {
                    open.removeLast();
                    continue;
                }
                if (!take(','))
                    return false;
                if (open.last() == '}' && !member_key())
                    return false;
                break;
            }
        }
    }
    bool member_key()
    {
        skip_space();
        QString key;
        if (!at('"') || !string(&key))
            return false;
        skip_space();
        return take(':');
    }
    bool scalar()
    {
        QString ignored;
        if (at('"'))
            return string(&ignored);
        return word("true") || word("false") || word("null") || word("NaN") || word("Infinity")
               || word("-Infinity") || number();
    }
    bool number()
    {
        take('-');
        if (!digit())
            return false;
        if (!take('0'))
            while (digit())
                ++i;
        if (take('.')) {
            if (!digit())
                return false;
            while (digit())
                ++i;
        }
        if (take('e') || take('E')) {
            if (!take('+'))
                take('-');
            if (!digit())
                return false;
            while (digit())
                ++i;
        }
        return true;
    }
    int hex4()
    {
        if (i + 4 > n)
            return -1;
        int unit = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = d[i + k];
            int v;
            if (c >= '0' && c <= '9')
                v = c - '0';
            else if (c >= 'a' && c <= 'f')
                v = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                v = c - 'A' + 10;
            else
                return -1;
            unit = unit * 16 + v;
        }
        i += 4;
        return unit;
    }
    // One code point of well-formed UTF-8: no overlong form, no surrogate, nothing past U+10FFFF.
    bool utf8(QString *out)
    {
        const auto byte = [&](qsizetype k) { return static_cast<unsigned char>(d[k]); };
        const unsigned char b0 = byte(i);
        int extra;
        char32_t cp, min;
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            extra = 1, cp = b0 & 0x1F, min = 0x80;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            extra = 2, cp = b0 & 0x0F, min = 0x800;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            extra = 3, cp = b0 & 0x07, min = 0x10000;
        } else {
            return false;
        }
        if (i + extra >= n)
            return false;
        for (int k = 1; k <= extra; ++k) {
            const unsigned char b = byte(i + k);
            if ((b & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (b & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += extra + 1;
        // By hand: Qt's UTF-32 decoding would drop a U+FEFF at the start of the pin.
        if (QChar::requiresSurrogates(cp)) {
            out->append(QChar(QChar::highSurrogate(cp)));
            out->append(QChar(QChar::lowSurrogate(cp)));
        } else {
            out->append(QChar(char16_t(cp)));
        }
        return true;
    }
    bool string(QString *out)
    {
        ++i;  // the opening quote
        for (;;) {
            if (i >= n)
                return false;
            const unsigned char c = static_cast<unsigned char>(d[i]);
            if (c == '"') {
                ++i;
                return true;
            }
            if (c < 0x20)
                return false;
            if (c >= 0x80) {
                if (!utf8(out))
                    return false;
                continue;
            }
            ++i;
            if (c != '\\') {
                out->append(QChar(char16_t(c)));
                continue;
            }
            if (i >= n)
                return false;
            const char e = d[i++];
            switch (e) {
            case '"': out->append(QLatin1Char('"')); break;
            case '\\': out->append(QLatin1Char('\\')); break;
            case '/': out->append(QLatin1Char('/')); break;
            case 'b': out->append(QChar(u'\b')); break;
            case 'f': out->append(QChar(u'\f')); break;
            case 'n': out->append(QChar(u'\n')); break;
            case 'r': out->append(QChar(u'\r')); break;
            case 't': out->append(QChar(u'\t')); break;
            case 'u': {
                const int unit = hex4();
                if (unit < 0)
                    return false;
                out->append(QChar(char16_t(unit)));
                break;
            }
            default:
                return false;
            }
        }
    }
};

}  // namespace

std::optional<QStringList> reference_pins(const QByteArray &bytes)
{
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return std::nullopt;
    return Reader(bytes).pins();
}
