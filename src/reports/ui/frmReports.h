#pragma once

#include "reports/ReportCatalogue.h"
#include "reports/ReportPeriods.h"

#include <QHash>
#include <QMainWindow>
#include <memory>

class QAction;
class QCalendarWidget;
class QEventLoop;

namespace Ui {
class frmReports;
}

// The report selection window: lists the catalogue's reports of the calling window (gstrReportForm) for
// the user's type, presets the period calendars of the chosen report, and produces it in the output mode
// of the command (preview, print, PDF file, text file).
class frmReports : public QMainWindow
{
    Q_OBJECT

public:
    ~frmReports() override;

    // The loaded window, loading it (and its report list) on first use; null when the load closed it.
    static frmReports* instance();
    static bool isLoaded();
    static void unload();
    // Loads the window and shows it modally until Return; false when it closed itself while loading.
    static bool showModal();
    // Makes ShowReportMenu and UnloadReportMenu reach this window.
    static void installHooks();

    bool LoadReportList();
    bool ShowCalendar(QCalendarWidget* calendar, bool visible);
    void RunReport();
    void cboReportNames_Click();
    void mnuPrint_Click();
    void mnuView_Click();
    void mnuPDF_Click();
    void mnuText_Click();
    void mnuReturn_Click();
    void Toolbar1_ButtonClick(const QString& key);

    // The number of the selected report (-1 before a selection).
    int reportNumber() const { return m_reportNumber; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool event(QEvent* event) override;

private:
    frmReports();
    void Form_Load();
    void Form_Activate();
    void SetToolbars();
    void setCommandsEnabled(bool on);
    void setFormHeight(int twips);
    void runCommand(int output, const QString& status);
    ReportCalendars calendars() const;
    void setCalendars(const ReportCalendars& calendars);
    void noReports();
    void focusHint(QWidget* now);

    std::unique_ptr<Ui::frmReports> ui;
    QHash<int, ReportEntry> m_dateSettings; // by report number
    int m_reportNumber = -1;
    bool m_useUserLevel = true;
    QString m_reportForm;
    bool m_unloaded = false;
    QEventLoop* m_loop = nullptr;
    QMetaObject::Connection m_focusHints;
};
