/*
 * Holds an operation's value records in a hash by value key, where adding a key again replaces its
 * record.
 */
#include "meter/records/record_book.h"

#include "meter/records/record_key.h"

namespace records {

void RecordBook::add(const ValueRecord& record) {
    values.insert(valueKey(record.kind, record.period, record.channel, record.quantity), record);
}

const ValueRecord* RecordBook::find(RecordKind kind, const QDateTime& period, int channel,
                                    Quantity quantity) const {
    const auto it = values.constFind(valueKey(kind, period, channel, quantity));
    // The pointer leads into the hash itself, so use it before the next add, which may move or
    // replace the record.
    return it == values.cend() ? nullptr : &*it;
}

} // namespace records
