#pragma once

#include "maintenance/ui/MaintenanceWindow.h"
#include <memory>

namespace Ui {
class frmReleases;
}

// The releases of the products: release numbers normalised, dates read silently, a release that
// exists already refused with the entries kept, and Print for the chosen product. The window is of no
// use without products: it says so and goes back to the main window.
class frmReleases : public MaintenanceWindow
{
public:
    frmReleases();
    ~frmReleases() override;
    // Loads the window on first use and shows it; without products it unloads itself again.
    static frmReleases* showWindow(QWidget* mainWindow);

protected:
    void fillLists() override;
    void DisplayFields() override;
    void leaveField(QWidget* control) override;
    bool saveAllowed() override;
    void writeRecord(bool isNew) override;
    bool deleteRecord() override;
    void Print() override;
    // A change is guarded by the table's row as shown (m_shownRow); a new row is found by its product and
    // release, the table's key.
    std::any rowGuard() override;
    void guardWith(const std::any& row) override;
    std::any writtenRow() override;
    QVariant newRowKey() override;
    bool findStoredRow(const QVariant& key) override;
    // The window's rows read again outside the save's transaction, on the release the save stored.
    bool rowsAfterSave(bool isNew) override;
    void changeEvent(QEvent* event) override;

private:
    // The window's Activate: without a product in the list, the notice and back to the main window.
    void requireProducts();
    void normaliseRelease();
    // The release number of an edit: normalised when it is a version that fits the box; otherwise the
    // notice, the focus back, and false.
    bool checkRelease();
    void normaliseDate();
    // The release shown, in the table itself.
    Recordset storedRow();
    // The fields still as shown go back to the values read, so that Update writes them unchanged.
    void keepUntouchedAsRead(Recordset& row);

    std::unique_ptr<Ui::frmReleases> ui;
    // The table's row as last shown (closed when it was gone). Save and Delete go through it, so a change
    // another copy made since the display an edit started from refuses them instead of being undone.
    Recordset m_shownRow;
    QVariant m_shownProduct;
    QString m_shownDate;
    QString m_shownComments;
    QVector<QVariant> m_written; // the table's row as the last save's run wrote it
    QVariant m_addedKey;         // product and release of the row it added
    QVariant m_writtenKey;       // product and release of the row the last save's run wrote
    QVariant m_deleteNotKnown;   // product and release of a release whose Delete had an outcome not known
};
