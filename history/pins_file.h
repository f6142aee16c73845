#pragma once
#include <QByteArray>
#include <QString>
#include <QList>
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
// so, it is left where it is, and no save writes over it before it has been read
// (pins_file_unopened tells the controller to look again later). A file that reads
// but not as a JSON array is renamed aside (pins.json.unreadable-<time>) so that it
// is never overwritten; if even that fails, each save tries again first.
inline constexpr int PINS_READ_RETRY_MS = 2000;
inline constexpr int PINS_READ_RETRY_INTERVAL_MS = 100;
QStringList load_pins();
bool pins_file_unopened();

// One change the user made: a text pinned, or unpinned.
struct PinChange {
    QString text;
    bool pinned = true;
    bool operator==(const PinChange &) const = default;
};
// The changes applied in their order to a list of pins: a pin is added at the end
// unless it is there, an unpin removes it; the rest keeps its order.
QStringList apply_pin_changes(QStringList pins, const QList<PinChange> &changes);

// Why a save did not go through, for the user to be told.
enum class PinsFault { none, in_use, disk_full, access_denied, other };

struct SavedPins {
    PinsFault fault = PinsFault::none;
    // Set when pins.json had changed since this run last read or wrote it (another
    // program, another copy of this one): its pins with the changes applied, which
    // is what was written (or, after a fault, what is to be written).
    std::optional<QStringList> merged;
};
// Writes the pins to a new temporary file beside pins.json (beside the file a link
// named pins.json leads to, which takes its place, so the link stays), flushes it to
// the disk and puts it in place in one step; any failure leaves the file as it was
// and removes the temporary one. Before it writes, and again just before the
// replacement, it looks whether pins.json changed since this run last read or wrote
// it (size, last write time, identity): if so, the pins written are the file's own
// with `changes` applied, and a file that no longer reads is set aside first.
SavedPins save_pins(const QStringList &pins, const QList<PinChange> &changes = {});
// The file's pins when it changed since this run last read or wrote it (or could
// not be read at start-up) and reads now; nothing when it is unchanged, gone, still
// held, or does not read (a save sets it aside). A cheap look when nothing changed.
std::optional<QStringList> reread_pins();

// Deletes what saves killed half-way left beside pins.json (and beside the file a link
// named pins.json leads to): this program's own temporary files,
// pins.json.clipvane-<pid>-<n>.tmp, once older than STRAY_SAVE_FILE_AGE_SECONDS. A
// name that is a link or any other reparse point is never followed nor removed.
// Nothing else in the folder is ever removed. Called by the controller before it
// loads the pins, after the single-instance test.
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
