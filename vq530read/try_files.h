#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <vector>

namespace vq530read {

// The bytes each try of a node added to the report files, so that a node tried more than once
// keeps in its files only the try whose reading is reported. A report file is only ever
// appended to, so a try's part of a file is the range from the file's size before the try to
// its size after; what the file held before the try is never touched.
class TryFiles {
public:
    explicit TryFiles(QString folder) : folder(std::move(folder)) {}

    // The size of every file of the folder, taken before a try.
    using Sizes = QHash<QString, qint64>;
    Sizes beforeTry() const;
    // After the try whose report files are named by `reportStamp` (empty: it opened none) and
    // that began with the folder at `before`: records what it added to them and returns the
    // try's number. Tries of several modems may run at once, each with its own `before`; the
    // files of a try are those of its own stamp.
    int afterTry(const Sizes& before, const QString& reportStamp);
    // Takes out of the files what try `id` added (a file it created and that is empty again
    // is removed). Returns a message for each file that could not be mended.
    QStringList remove(int id);

private:
    struct Addition {
        QString path;
        qint64 from = 0;
        qint64 to = 0;
        bool created = false;
        int id = 0;
        bool removed = false;
    };

    QString cut(Addition& addition);

    QString folder;
    std::vector<Addition> additions;
    int nextId = 1;
};

} // namespace vq530read
