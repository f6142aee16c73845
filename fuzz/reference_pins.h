#pragma once
#include <QByteArray>
#include <QStringList>

#include <optional>

// The pins a file holds, by a reader of the fuzzer's own; nothing for a file that holds no
// pins list.
std::optional<QStringList> reference_pins(const QByteArray &bytes);
