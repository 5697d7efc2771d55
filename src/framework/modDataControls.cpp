/*
 * Moves a tab's recordset for the window's navigation actions and keeps that tab's record count,
 * 1-based position and bookmark in global arrays. It returns a caption such as "Record 3 of
 * 1,204". Running off either end beeps and snaps back to the first or last row. An empty set, or a
 * failed Load or Last, puts the tab into NoRecords mode. reset clears the three arrays.
 */
#include "framework/modDataControls.h"
#include "data/Recordset.h"

#include "common/CommonRoutines.h"
#include "common/ModuleRegistry.h"
#include "common/Services.h"
#include "framework/SetToolBar.h"

std::array<qint32, kCountTabs> glngRecordCount{};
std::array<qint32, kCountTabs> glngRecordPosition{};
std::array<QVariant, kCountTabs> gvarBookmark{};

namespace {
constexpr int kObjectNotSet = 91;
constexpr int kNotSupported = 3251;

void beep()
{
    services().feedback->beep();
}
} // namespace

QString formatCount(qint64 n)
{
    // Digits are grouped by thousands from the right and the sign is put back in front: -1234567
    // gives "-1,234,567".
    QString digits = QString::number(n < 0 ? -n : n);
    for (int i = digits.size() - 3; i > 0; i -= 3)
        digits.insert(i, ',');
    return n < 0 ? "-" + digits : digits;
}

QString DataControl(int action, Recordset* rs, int tab)
{
    if (tab < 0 || tab >= kCountTabs)
        ReportUnexpectedError("DataControl", AppError(9, "Subscript out of range"));
    if (action >= 10)
        ReportUnexpectedError("DataControl Action", AppError(5, "Invalid procedure call or argument"));

    qint32& count = glngRecordCount[tab];
    qint32& position = glngRecordPosition[tab];
    auto emptySet = [&] {
        count = 0;
        position = 0;
        gintRecordMode[tab] = RecordMode::NoRecords;
        return QString();
    };
    auto toEnd = [&] {
        rs->moveLast();
        count = rs->recordCount();
        position = count;
    };
    auto toStart = [&] {
        rs->moveFirst();
        position = 1;
    };

    // Errors the navigation expects: an unset set or an operation the provider lacks is passed over,
    // no current record means the set is empty (or the recovery move at its end); the rest is fatal.
    auto handle = [&](const AppError& e) -> bool {
        if (e.number == kObjectNotSet || e.number == kNotSupported)
            return true;
        if (ReportDatabaseCondition("DataControl", e, QStringLiteral("The move could not be completed.")))
            return true;
        if (e.number != ErrNo::NoCurrentRecord)
            ReportUnexpectedError("DataControl", e);
        return false;
    };

    if (rs && rs->isOpen()) {
        try {
            // An empty set ends Load through Last at once. Only Load does so silently; the moves
            // beep.
            if (rs->isEmpty() && action >= DataControlAction::Load && action <= DataControlAction::Last) {
                if (action != DataControlAction::Load)
                    beep();
                return emptySet();
            }
            switch (action) {
            case DataControlAction::Load:
                // The set is moved to its last row before recordCount is read, then brought back
                // to the first row at position 1.
                rs->moveLast();
                count = rs->recordCount();
                toStart();
                gintRecordMode[tab] = RecordMode::Browse;
                break;
            case DataControlAction::First:
                if (rs->BOF())
                    beep();
                toStart();
                break;
            case DataControlAction::Previous:
                if (!rs->BOF()) {
                    rs->movePrevious();
                    // A position of 0 is left at 0 rather than stepped.
                    if (position != 0)
                        --position;
                }
                break;
            case DataControlAction::Next:
                if (!rs->EOF()) {
                    rs->moveNext();
                    if (position != 0)
                        ++position;
                }
                break;
            case DataControlAction::Last:
                if (rs->EOF())
                    beep();
                toEnd();
                break;
            default:
                break;
            }
            // Previous or Next can land on BOF or EOF. This check beeps and returns to the start
            // or end, so the set is left on a row.
            if (rs->EOF()) {
                beep();
                toEnd();
            } else if (rs->BOF()) {
                beep();
                toStart();
            }
        } catch (const AppError& e) {
            if (!handle(e)) {
                // A failing Load or Last means the set has no rows, so the tab is emptied. Other
                // moves try one recovery move, to the end for Next and to the start otherwise.
                if (action == DataControlAction::Load || action == DataControlAction::Last)
                    return emptySet();
                try {
                    beep();
                    if (action == DataControlAction::Next)
                        toEnd();
                    else
                        toStart();
                } catch (const AppError& again) {
                    // A second failure that handle does not pass over empties the tab as well.
                    if (!handle(again))
                        return emptySet();
                }
            }
        }
    }

    QString text = "Record " + formatCount(position);
    try {
        // A bookmark is kept only while the set sits on a row; otherwise the tab's previous
        // bookmark stays.
        if (rs && rs->isOpen() && !rs->BOF() && !rs->EOF())
            gvarBookmark[tab] = rs->bookmark();
    } catch (const AppError&) {
        // The text is still worth showing without a bookmark.
    }
    // Without a count the caption is just "Record n". A count of 1204 at position 3 gives "Record
    // 3 of 1,204".
    if (count > 0)
        text += " of " + formatCount(count);
    return text;
}

void modDataControls::reset()
{
    glngRecordCount.fill(0);
    glngRecordPosition.fill(0);
    gvarBookmark.fill(QVariant());
}

MARVOLAN_REGISTER_RESET(modDataControls::reset)
