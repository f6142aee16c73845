#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

// Where pins.json lives; fixed for the run by init_pins_file.
extern QString PINS_FILE;

// %APPDATA%, else %USERPROFILE%, else %HOMEDRIVE%%HOMEPATH%, else the home
// folder the system reports; joined with "KOVA Clipvane" and created if missing.
QString get_data_dir();
void init_pins_file();

// The pins kept in the file. A file that exists but cannot be opened or read is
// tried again every PINS_READ_RETRY_INTERVAL_MS for PINS_READ_RETRY_MS; if it stays
// so, it is left where it is and saving stays off for the run. A file that reads
// but not as a JSON array is renamed aside (pins.json.unreadable-<time>) so that it
// is never overwritten; if even that fails, saving stays off for the run.
inline constexpr int PINS_READ_RETRY_MS = 2000;
inline constexpr int PINS_READ_RETRY_INTERVAL_MS = 100;
QStringList load_pins();
// Writes the pins to a new temporary file beside pins.json, flushes it to the disk
// and puts it in place of pins.json in one step; any failure leaves the file as it
// was and removes the temporary one.
void save_pins(const QStringList &pins);
// Deletes what saves killed half-way left beside pins.json: this program's own
// temporary files, pins.json.clipvane-<pid>-<n>.tmp, once older than
// STRAY_SAVE_FILE_AGE_SECONDS. Nothing else in the folder is ever removed. Called
// by the controller before it loads the pins, after the single-instance test.
inline constexpr int STRAY_SAVE_FILE_AGE_SECONDS = 5 * 60;
void remove_stray_save_files();

// The file format on its own, for tests and the fuzzer. parse_pins gives
// nothing for bytes that are not a JSON array of the accepted form. An
// unpaired UTF-16 surrogate, which has no UTF-8 form, is written as a
// lowercase "\udxxx" escape and read back as that unit.
std::optional<QStringList> parse_pins(const QByteArray &bytes);
QByteArray encode_pins(const QStringList &pins);
// RapidJSON alone, without the pass that lets it read lone surrogate escapes
// and numbers of any size: the fuzzer checks that the two agree wherever this
// one reads a file.
std::optional<QStringList> parse_pins_unprepared(const QByteArray &bytes);
