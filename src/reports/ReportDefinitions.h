#pragma once

#include <QDate>
#include <QDateTime>
#include <QMap>
#include <QString>
#include <QVariantList>

#include <optional>

enum class DbEngine;

// What one report number produces: the layout it fills, its page, its captions and its query. The query
// is in the Jet form with "?" for every value; the values are bound in order.
struct ReportQuery
{
    QString sql;
    QVariantList values;
};

struct ReportDefinition
{
    int number = 0;
    QString layout;      // "rptStatusCodes", "rptTicketsByUser", ...
    int orientation = 1; // 1 portrait, 2 landscape
    QString pageTitle;   // lblPageHeader
    QString periodText;  // lblReportPeriod: empty for reports without a period and for all dates
    ReportQuery query;
    bool detailVisible = true;            // the Detail section (16 and 19 print no history lines)
    QMap<QString, QString> labelCaptions; // further label captions set before the page (report 7)
    // The exclusive upper bound of the period written into the query (the day after the end date at
    // midnight); invalid when the query has no dated condition. The dispatcher keeps it in
    // gdtmReportDates(2) when it is valid.
    QDateTime periodBound;
};

// The button the requester dialog was left with; its fragment restricts what report 21 lists.
enum class RequesterChoice { None = -1, All = 0, Open = 1, Closed = 2 };

// What a definition is built from: the report's name and period and the program's state at the call.
struct ReportContext
{
    QString reportName;
    QDate startDate; // gdtmReportDates(0)
    QDate endDate;   // gdtmReportDates(1)
    QDate today;
    int userType = 0;                                        // gintUserType
    long userId = 0;                                         // glngUserID
    long projectId = 0;                                      // glngProjectID
    QString ticketNoText;                                    // the incident window's number box, for report 1
    QString openFilter;                                      // gstrOpenFilter
    QString closedFilter;                                    // gstrClosedFilter
    ReportQuery requesterFilter;                             // what the requester dialog left, for report 21
    RequesterChoice requesterChoice = RequesterChoice::None; // the choice that built it (report 21's title)
    DbEngine engine{};                                       // the main database's engine (its SQL)
};

// The period counts as all dates when it starts on 1 January 1900 and today is not after its end.
bool IsAllDates(const ReportContext& context);

// The definition of a report number; nothing for 3, 4 and numbers outside 1 to 21.
std::optional<ReportDefinition> ReportDefinitionFor(int number, const ReportContext& context);
