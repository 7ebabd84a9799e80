#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace archives {

// One archive value as it was stored, with the record and quantity it answers for and whether
// the meter answered at all (a request that failed on every try stores the reply buffer's fill).
struct StoredArchiveValue {
    std::uint8_t kind = 0;
    std::uint8_t column = 0;
    std::uint32_t dateCode = 0;
    double value = 0; // as the tables hold it, after the 24-hour rule where it applies
    // The count as the meter answered it, when the 24-hour rule raised it: the rule is meant
    // for hour counts, but the monthly record's volumes go through it too.
    std::optional<double> unruled;
    bool answered = false;
};

// Nine tables of 256 values, one per archive column (table n holds column n - 1), indexed by
// ArchiveSlot. Values are stored as they arrive, unscaled, and never cleared.
struct ArchiveTables {
    std::array<std::array<double, 256>, 9> tables{};

    double& at(int table, int slot) {
        return tables[static_cast<std::size_t>(table - 1)][static_cast<std::size_t>(slot & 0xFF)];
    }
    double at(int table, int slot) const {
        return tables[static_cast<std::size_t>(table - 1)][static_cast<std::size_t>(slot & 0xFF)];
    }
};

// Where the next archive request points.
struct ArchiveAddress {
    std::uint8_t ArchiveKind = 0;
    std::uint8_t ArchiveColumn = 0;
    std::uint32_t DateCode = 0;
    std::uint16_t ArchiveSlot = 0;
};

} // namespace archives
