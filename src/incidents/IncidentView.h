#pragma once

#include <QString>

// What a view of the incident window is made of: which incidents it lists and how it is worded.
namespace IncidentView {

enum View { Open = 1, Closed = 2, All = 3, OpenForProject = 4, AllForProject = 5 };

struct Request
{
    int view = Open;
    QString openFilter = " ";
    QString closedFilter = " ";
    long projectId = 0; // 0: no product chosen
    QString projectName;
    int userType = 0;
    long userId = 0;
    QString userFullName;
};

struct Query
{
    QString sql;
    QString caption; // the text of lblView
};

// A number as the program writes it into query texts: one leading blank unless it is negative.
QString numberText(long n);
// True when a status filter holds conditions (it is more than the single blank).
bool filterHasConditions(const QString& filter);
// The condition handed to the project dialog for views 4 and 5.
QString projectDialogCondition(int view, const QString& openFilter);
// The view's query and caption. A user of type 1 sees only the incidents assigned to them, in every view.
Query build(const Request& request);
// The new-incident count of a user of type 1: the open incidents assigned to them.
QString newIncidentCheckQuery(const QString& openFilter, long userId);
// The prompt of the find by incident number.
QString findPrompt(int view);

} // namespace IncidentView
