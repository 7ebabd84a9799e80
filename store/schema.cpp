#include "store/schema.h"

namespace store {
namespace {

// Version 1. Times are local wall times as text ("2024-05-17T05:00:00"), which sort as
// times; every read keeps the PC's UTC offset at the read in seconds.
const char* const version1[] = {
    "CREATE TABLE meters ("
    " id %ID%,"
    " serial TEXT NOT NULL UNIQUE,"
    " first_seen TEXT NOT NULL,"
    " last_seen TEXT NOT NULL)",

    // A node as the node file names it; on a direct line number 0 with an empty name and phone.
    "CREATE TABLE nodes ("
    " id %ID%,"
    " number INTEGER NOT NULL,"
    " name TEXT NOT NULL,"
    " phone TEXT NOT NULL,"
    " meter_id BIGINT REFERENCES meters(id),"
    " first_seen TEXT NOT NULL,"
    " last_seen TEXT NOT NULL,"
    " UNIQUE (number, name, phone))",

    // One row per operation.
    "CREATE TABLE reads ("
    " id %ID%,"
    " started TEXT NOT NULL,"
    " utc_offset INTEGER NOT NULL,"
    " program TEXT NOT NULL,"
    " line TEXT NOT NULL," // "line" or "call"
    " node_id BIGINT NOT NULL REFERENCES nodes(id),"
    " meter_id BIGINT REFERENCES meters(id),"
    " outcome TEXT NOT NULL," // "ok" or "failed"
    " failures TEXT NOT NULL,"
    " report_stamp TEXT NOT NULL,"
    " requests INTEGER,"
    " retries INTEGER,"
    " timeouts INTEGER)",
    "CREATE INDEX reads_node ON reads (node_id, started)",

    // One row per (meter, kind, period, channel, quantity): the last answered value, or an
    // unanswered one while no answer came. `read_id` is the read that gave the kept value.
    "CREATE TABLE archive_values ("
    " id %ID%,"
    " meter_id BIGINT NOT NULL REFERENCES meters(id),"
    " kind TEXT NOT NULL," // "hour", "day", "month", "day-end"
    " period_start TEXT NOT NULL,"
    " period_end TEXT NOT NULL,"
    " channel INTEGER NOT NULL,"
    " quantity TEXT NOT NULL,"
    " unit TEXT NOT NULL,"
    " value DOUBLE PRECISION," // NULL when not answered
    " answered BOOLEAN NOT NULL,"
    " read_id BIGINT NOT NULL REFERENCES reads(id),"
    " UNIQUE (meter_id, kind, period_start, channel, quantity))",
    "CREATE INDEX archive_values_period ON archive_values (kind, period_start)",
    "CREATE INDEX archive_values_read ON archive_values (read_id)",

    // An answered value that a later answer replaced.
    "CREATE TABLE value_history ("
    " id %ID%,"
    " value_id BIGINT NOT NULL REFERENCES archive_values(id),"
    " value DOUBLE PRECISION,"
    " read_id BIGINT NOT NULL REFERENCES reads(id),"
    " replaced_by BIGINT NOT NULL REFERENCES reads(id))",
    "CREATE INDEX value_history_value ON value_history (value_id)",

    "CREATE TABLE parameter_values ("
    " read_id BIGINT NOT NULL REFERENCES reads(id),"
    " idx INTEGER NOT NULL,"
    " name TEXT NOT NULL,"
    " channel INTEGER NOT NULL,"
    " value DOUBLE PRECISION,"
    " answered BOOLEAN NOT NULL)",
    "CREATE INDEX parameter_values_read ON parameter_values (read_id)",

    // The meter's clock against the PC's, so that its drift is known.
    "CREATE TABLE clock_readings ("
    " read_id BIGINT NOT NULL REFERENCES reads(id),"
    " pc_time TEXT NOT NULL,"
    " meter_time TEXT,"
    " utc_offset INTEGER NOT NULL,"
    " answered BOOLEAN NOT NULL)",
    "CREATE INDEX clock_readings_read ON clock_readings (read_id)",

    "CREATE TABLE current_values ("
    " read_id BIGINT NOT NULL REFERENCES reads(id),"
    " read_time TEXT,"
    " channel INTEGER NOT NULL,"
    " quantity TEXT NOT NULL,"
    " unit TEXT NOT NULL,"
    " value DOUBLE PRECISION,"
    " answered BOOLEAN NOT NULL)",
    "CREATE INDEX current_values_read ON current_values (read_id)",

    // The users' view: a public interface, kept as it is.
    "CREATE VIEW readings AS SELECT"
    " m.serial AS serial,"
    " n.name AS node,"
    " v.kind AS kind,"
    " v.period_start AS period_start,"
    " v.period_end AS period_end,"
    " v.channel AS channel,"
    " v.quantity AS quantity,"
    " v.unit AS unit,"
    " v.value AS value,"
    " v.answered AS answered,"
    " r.started AS read_at"
    " FROM archive_values v"
    " JOIN meters m ON m.id = v.meter_id"
    " JOIN reads r ON r.id = v.read_id"
    " JOIN nodes n ON n.id = r.node_id",
};

// Version 2: the queries by node. A node's values are found from its name through its reads,
// and each read's values by kind and period.
const char* const version2[] = {
    "CREATE INDEX nodes_name ON nodes (name)",
    "DROP INDEX archive_values_read",
    "CREATE INDEX archive_values_read ON archive_values (read_id, kind, period_start)",
};

// Version 3: the nights that readers on several hosts share. One row per night and node: who
// holds it (empty: nobody yet) until when, and whether it is done. The lease is the database's
// time, so that the hosts' clocks do not matter.
const char* const version3[] = {
    "CREATE TABLE night_claims ("
    " night TEXT NOT NULL,"
    " node_key TEXT NOT NULL,"
    " position INTEGER NOT NULL,"
    " host TEXT NOT NULL,"
    " lease_until %TIME%,"
    " done BOOLEAN NOT NULL,"
    " outcome TEXT NOT NULL," // "", "ok" or "failed"
    " PRIMARY KEY (night, node_key))",
};

// Version 4: the flags of each value (not answered, hours above the period, a period not over
// by the meter's clock), as the core decided them when it was written; the users' view shows
// them in a column of its own after the others.
const char* const version4[] = {
    "ALTER TABLE archive_values ADD COLUMN flags TEXT NOT NULL DEFAULT ''",
    "UPDATE archive_values SET flags = 'unanswered' WHERE NOT answered",
    "DROP VIEW readings",
    "CREATE VIEW readings AS SELECT"
    " m.serial AS serial,"
    " n.name AS node,"
    " v.kind AS kind,"
    " v.period_start AS period_start,"
    " v.period_end AS period_end,"
    " v.channel AS channel,"
    " v.quantity AS quantity,"
    " v.unit AS unit,"
    " v.value AS value,"
    " v.answered AS answered,"
    " r.started AS read_at,"
    " v.flags AS flags"
    " FROM archive_values v"
    " JOIN meters m ON m.id = v.meter_id"
    " JOIN reads r ON r.id = v.read_id"
    " JOIN nodes n ON n.id = r.node_id",
};

// Version 5: the list of a store's nodes and meters without going through all its values: each
// node's reads by meter and time, and the values not answered.
const char* const version5[] = {
    "CREATE INDEX reads_node_meter ON reads (node_id, meter_id, started)",
    "CREATE INDEX archive_values_unanswered ON archive_values (read_id) WHERE NOT answered",
};

// Version 6: SQLite no longer keeps archive values by kind and period. Its plans take a night
// or a month from the unique key, meter by meter, as fast, and the index cost a fifth of each
// write and of the file; PostgreSQL's plans for a night across nodes still go through it.
const char* const version6Sqlite[] = {
    "DROP INDEX archive_values_period",
};

// Version 7: an archive's period is a row of its own, its values rows under it. A period's
// meter, kind and times were kept with each of its values before, in a table and two indexes
// that each value went through; the values now go in by their period's row, in the order they
// come, and take a third of the room. A period names the read that last wrote one of its
// values, and the users' view finds a node's values through it; each value still names the
// read that gave it.
const char* const version7[] = {
    "DROP VIEW readings",
    "DROP INDEX archive_values_read",
    "DROP INDEX archive_values_unanswered",
    "DROP INDEX value_history_value",
    "ALTER TABLE value_history RENAME TO value_history_v6",
    "ALTER TABLE archive_values RENAME TO archive_values_v6",

    "CREATE TABLE archive_records ("
    " id %ID%,"
    " meter_id BIGINT NOT NULL REFERENCES meters(id),"
    " kind TEXT NOT NULL," // "hour", "day", "month", "day-end"
    " period_start TEXT NOT NULL,"
    " period_end TEXT NOT NULL,"
    " read_id BIGINT NOT NULL REFERENCES reads(id),"
    " UNIQUE (meter_id, kind, period_start))",
    "INSERT INTO archive_records (meter_id, kind, period_start, period_end, read_id)"
    " SELECT meter_id, kind, period_start, max(period_end), max(read_id) FROM archive_values_v6"
    " GROUP BY meter_id, kind, period_start ORDER BY min(id)",
    "CREATE INDEX archive_records_read ON archive_records (read_id, kind, period_start)",

    // One row per (period, channel, quantity): the last answered value, or an unanswered one
    // while no answer came. `read_id` is the read that gave the kept value.
    "CREATE TABLE archive_values ("
    " record_id BIGINT NOT NULL REFERENCES archive_records(id),"
    " channel INTEGER NOT NULL,"
    " quantity TEXT NOT NULL,"
    " unit TEXT NOT NULL,"
    " value DOUBLE PRECISION," // NULL when not answered
    " answered BOOLEAN NOT NULL,"
    " read_id BIGINT NOT NULL REFERENCES reads(id),"
    " flags TEXT NOT NULL,"
    " PRIMARY KEY (record_id, channel, quantity))%CLUSTERED%",
    "INSERT INTO archive_values (record_id, channel, quantity, unit, value, answered, read_id,"
    " flags)"
    " SELECT c.id, v.channel, v.quantity, v.unit, v.value, v.answered, v.read_id, v.flags"
    " FROM archive_values_v6 v JOIN archive_records c ON c.meter_id = v.meter_id"
    " AND c.kind = v.kind AND c.period_start = v.period_start",
    "CREATE INDEX archive_values_unanswered ON archive_values (read_id) WHERE NOT answered",

    // An answered value that a later answer replaced.
    "CREATE TABLE value_history ("
    " id %ID%,"
    " record_id BIGINT NOT NULL REFERENCES archive_records(id),"
    " channel INTEGER NOT NULL,"
    " quantity TEXT NOT NULL,"
    " value DOUBLE PRECISION,"
    " read_id BIGINT NOT NULL REFERENCES reads(id),"
    " replaced_by BIGINT NOT NULL REFERENCES reads(id))",
    "INSERT INTO value_history (record_id, channel, quantity, value, read_id, replaced_by)"
    " SELECT c.id, v.channel, v.quantity, h.value, h.read_id, h.replaced_by"
    " FROM value_history_v6 h JOIN archive_values_v6 v ON v.id = h.value_id"
    " JOIN archive_records c ON c.meter_id = v.meter_id AND c.kind = v.kind"
    " AND c.period_start = v.period_start ORDER BY h.id",
    "CREATE INDEX value_history_value ON value_history (record_id, channel, quantity)",

    "DROP TABLE value_history_v6",
    "DROP TABLE archive_values_v6",

    "CREATE VIEW readings AS SELECT"
    " m.serial AS serial,"
    " n.name AS node,"
    " c.kind AS kind,"
    " c.period_start AS period_start,"
    " c.period_end AS period_end,"
    " v.channel AS channel,"
    " v.quantity AS quantity,"
    " v.unit AS unit,"
    " v.value AS value,"
    " v.answered AS answered,"
    " r.started AS read_at,"
    " v.flags AS flags"
    " FROM archive_values v"
    " JOIN archive_records c ON c.id = v.record_id"
    " JOIN meters m ON m.id = c.meter_id"
    " JOIN reads r ON r.id = v.read_id"
    " JOIN reads w ON w.id = c.read_id"
    " JOIN nodes n ON n.id = w.node_id",
};

// PostgreSQL's plans for a night across nodes take the periods by kind and time.
const char* const version7Postgres[] = {
    "CREATE INDEX archive_records_period ON archive_records (kind, period_start)",
};

// Version 8: a period names the node of the read that last wrote one of its values beside the
// read itself, and is indexed by node: the users' view finds a node's values without going
// through its reads, and a night across nodes comes in the order of the nodes' names. The
// read that gave a value is always there, so it is joined only for a query that asks read_at.
const char* const version8[] = {
    "DROP VIEW readings",
    "ALTER TABLE archive_records ADD COLUMN node_id BIGINT REFERENCES nodes(id)",
    "UPDATE archive_records SET node_id ="
    " (SELECT r.node_id FROM reads r WHERE r.id = archive_records.read_id)",
    "CREATE INDEX archive_records_node ON archive_records (node_id, kind, period_start)",

    "CREATE VIEW readings AS SELECT"
    " m.serial AS serial,"
    " n.name AS node,"
    " c.kind AS kind,"
    " c.period_start AS period_start,"
    " c.period_end AS period_end,"
    " v.channel AS channel,"
    " v.quantity AS quantity,"
    " v.unit AS unit,"
    " v.value AS value,"
    " v.answered AS answered,"
    " r.started AS read_at,"
    " v.flags AS flags"
    " FROM archive_values v"
    " JOIN archive_records c ON c.id = v.record_id"
    " JOIN meters m ON m.id = c.meter_id"
    " JOIN nodes n ON n.id = c.node_id"
    " LEFT JOIN reads r ON r.id = v.read_id",
};

QStringList statements(const char* const* first, const char* const* last, bool postgres) {
    const QString id = postgres
                           ? QStringLiteral("BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY")
                           : QStringLiteral("INTEGER PRIMARY KEY");
    const QString time = postgres ? QStringLiteral("TIMESTAMPTZ") : QStringLiteral("TEXT");
    // SQLite keeps such a table in its key's order, without a row id of its own.
    const QString clustered = postgres ? QString() : QStringLiteral(" WITHOUT ROWID");
    QStringList list;
    for (auto it = first; it != last; ++it)
        list << QString::fromLatin1(*it)
                    .replace(QStringLiteral("%ID%"), id)
                    .replace(QStringLiteral("%TIME%"), time)
                    .replace(QStringLiteral("%CLUSTERED%"), clustered);
    return list;
}

} // namespace

QList<Migration> migrations(bool postgres) {
    return {{1, statements(std::begin(version1), std::end(version1), postgres)},
            {2, statements(std::begin(version2), std::end(version2), postgres)},
            {3, statements(std::begin(version3), std::end(version3), postgres)},
            {4, statements(std::begin(version4), std::end(version4), postgres)},
            {5, statements(std::begin(version5), std::end(version5), postgres)},
            {6, postgres ? QStringList()
                         : statements(std::begin(version6Sqlite), std::end(version6Sqlite), false)},
            {7, statements(std::begin(version7), std::end(version7), postgres) +
                    (postgres ? statements(std::begin(version7Postgres), std::end(version7Postgres),
                                           true)
                              : QStringList())},
            {8, statements(std::begin(version8), std::end(version8), postgres)}};
}

} // namespace store
