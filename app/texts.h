#pragma once
#include <QString>
#include <functional>

// The interface texts, one field a key. Chosen once at start-up.
struct Texts {
    QString title, empty, clear, quit, show, running, hint, pinned, history, pin, unpin,
        autostart_on, autostart_off;
};

extern bool IS_JA;
extern Texts TEXT;

// The user's locale decides: Japanese when its name (or, with no name, LANG)
// begins with "ja" in any letter case.
bool detect_japanese();
// The same decision with its readings handed in, so it can be tested:
// apply_user_locale returns the C runtime's locale name or null (not applied);
// read_user_locale_name, asked only when it was not applied, returns the
// system's name of the user locale ("ja-JP") or null; read_lang returns LANG
// or null. Any of them may throw.
bool detect_japanese_from(const std::function<const char *()> &apply_user_locale,
                          const std::function<const char *()> &read_user_locale_name,
                          const std::function<const char *()> &read_lang);

const Texts &texts_for(bool japanese);
// Fixes IS_JA and TEXT for the run.
void choose_language(bool japanese);
