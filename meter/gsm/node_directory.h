#pragma once

#include <QString>
#include <array>
#include <cstdint>

namespace gsm {

// The metering nodes that can be called, read once at start-up from the node file. Node n
// (1 to 255) has its entries in slot n; slot 0 is never filled and stays empty.
struct NodeDirectory {
    static constexpr int slotCount = 256;
    std::array<QString, slotCount> phones; // the whole modem command line, e.g. "ATD+79001234567"
    std::array<QString, slotCount> names;
    int count = 0; // as read from "kol_uzlov"; zero or less means no nodes

    // The nodes that hold entries: the count, cut to the 255 usable slotCount.
    int listedNodes() const;
};

// The node file on drive C.
QString nodeFileWindowsPath();

// Reads the node file at `hostPath` (section "baza": "kol_uzlov", "tel_<n>", "name_u<n>").
// A missing file reads as an empty one without a word. The file is a user's file, not a
// trusted one: one that is not a regular file, is larger than 1 MiB or cannot be read also
// reads as empty, and `problem` (when given) receives one English line naming why. Nodes
// beyond 255 are ignored. Control characters never survive in a phone entry, because the
// entry goes to the modem, where they would end or alter the command.
NodeDirectory LoadNodeDirectory(const QString& hostPath, QString* problem = nullptr);

// The directory from the bytes of a node file (Windows-1251, any of CR LF, LF or CR).
NodeDirectory nodeDirectoryFromBytes(const QByteArray& bytes);

} // namespace gsm
