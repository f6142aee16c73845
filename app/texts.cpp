#include "app/texts.h"

#include "win/win32.h"

#include <QtGlobal>
#include <clocale>
#include <cstdlib>
#include <string>

bool IS_JA = false;
Texts TEXT;

bool detect_japanese_from(const std::function<const char *()> &apply_user_locale,
                          const std::function<const char *()> &read_user_locale_name,
                          const std::function<const char *()> &read_lang)
{
    try {
        std::string name;
        if (const char *applied = apply_user_locale())
            name = applied;
        // With Windows' "Use Unicode UTF-8 for worldwide language support" the C
        // runtime can fail to apply the user locale, yet the regional format it
        // stands for is still there to be read; LANG is normally unset on Windows.
        else if (const char *system = read_user_locale_name())
            name = system;
        name = name.substr(0, name.find('.'));
        if (name.empty()) {
            const char *lang = read_lang();
            name = lang ? lang : "";
        }
        return name.size() >= 2 && (name[0] == 'j' || name[0] == 'J')
               && (name[1] == 'a' || name[1] == 'A');
    } catch (...) {
        return false;
    }
}

bool detect_japanese()
{
    std::string system_name;
    return detect_japanese_from([] { return std::setlocale(LC_CTYPE, ""); },
                                [&]() -> const char * {
                                    system_name = win32::user_locale_name().toStdString();
                                    return system_name.empty() ? nullptr : system_name.c_str();
                                },
                                [] { return std::getenv("LANG"); });
}

const Texts &texts_for(bool japanese)
{
    static const Texts english{
        QStringLiteral("KOVA Clipvane"),
        QStringLiteral("Clipboard history is empty"),
        QStringLiteral("Clear clipboard history"),
        QStringLiteral("Quit"),
        QStringLiteral("Show clipboard history"),
        QStringLiteral("KOVA Clipvane is running"),
        QStringLiteral("Press Ctrl + Shift + V to show history"),
        QStringLiteral("Pinned"),
        QStringLiteral("History"),
        QStringLiteral("Pin"),
        QStringLiteral("Unpin"),
        QStringLiteral("Start with Windows: ON"),
        QStringLiteral("Start with Windows: OFF"),
    };
    static const Texts japanese_texts{
        QStringLiteral("KOVA Clipvane"),
        QStringLiteral("コピー履歴はありません"),
        QStringLiteral("通常履歴をすべて削除"),
        QStringLiteral("終了"),
        QStringLiteral("履歴を表示"),
        QStringLiteral("KOVA Clipvane が起動しました"),
        QStringLiteral("Ctrl + Shift + V で履歴を表示"),
        QStringLiteral("ピン留め"),
        QStringLiteral("履歴"),
        QStringLiteral("ピン留め"),
        QStringLiteral("ピンを外す"),
        QStringLiteral("Windows起動時に自動起動：ON"),
        QStringLiteral("Windows起動時に自動起動：OFF"),
    };
    return japanese ? japanese_texts : english;
}

void choose_language(bool japanese)
{
    IS_JA = japanese;
    TEXT = texts_for(japanese);
}
