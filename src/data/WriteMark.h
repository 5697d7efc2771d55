#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QRandomGenerator>
#include <QString>

// How a write ended, as its caller hears it: stored by this run, or by an earlier run whose commit went
// with the link (found by its mark); not stored; or not known (the server away, or no mark to look for).
enum class WriteOutcome { Stored, StoredByEarlierSave, NotStored, NotKnown };

// The mark one write leaves in its own transaction (a row of WriteMarks), with the server session that
// ran it: what a write whose commit went with the link is looked up by, and nothing another write shares.
// While the outcome is not known it stays with the user's edit, so that Retry looks before it writes.
struct WriteMark
{
    QString mark;           // 32 lower-case hex digits (128 random bits); empty: no write is pending
    qint64 session = 0;     // the server's id of the session that ran the write
    qint64 serverStart = 0; // when that server started (seconds since the epoch): a restart changes it
    bool stored = false;    // set when a lookup found the write stored...
    QList<qint64> keys;     // ...with the keys its block drew, in the order of the draws
    qint64 markedAt = 0;    // when the mark was written (seconds since the epoch, the server's clock)
    QByteArray edit;        // the edit the write was made from, as its window tells it apart
    // A write whose commit went with the link where no mark could be looked for: whether it was stored
    // cannot be checked, and nothing is written again unless the user chooses to.
    bool uncheckable = false;
    // Which table of marks the mark went into (its reserved row's identity, empty where it had none): one
    // made again since holds none of the marks written before.
    QString table;

    bool isSet() const { return !mark.isEmpty(); }
    void clear() { *this = WriteMark(); }

    // A mark for a new write, drawn from the system's random source.
    static QString freshMark()
    {
        QString out;
        for (int i = 0; i < 4; ++i)
            out += QStringLiteral("%1").arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
        return out;
    }
};
