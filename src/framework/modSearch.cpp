/*
 * Holds the search dialog's results and the last Find criteria as globals, cleared by a registered
 * reset.
 */
#include "framework/modSearch.h"

#include "common/ModuleRegistry.h"

QString gstrSearchText;
short gintSearchOption = 0;
QString gstrFindCriteria;

QString searchTextOf(const QString& typed)
{
    const qsizetype quote = typed.indexOf('\'');
    // For example, "O'Neil" gives "O"; text without an apostrophe comes back whole.
    return quote < 0 ? typed : typed.left(quote);
}

void modSearch::reset()
{
    gstrSearchText.clear();
    gintSearchOption = 0;
    gstrFindCriteria.clear();
}

MARVOLAN_REGISTER_RESET(modSearch::reset)
