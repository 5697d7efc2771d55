#pragma once

#include "framework/ui/RecordWindow.h"
#include "maintenance/CodeTableWindows.h"

// A maintenance window: the record-window skeleton with the window's declaration and its Print route.
class MaintenanceWindow : public RecordWindow
{
public:
    explicit MaintenanceWindow(RecordDeclaration declaration);

protected:
    Declaration declaration() const override { return m_declaration; }
    void Print() override;
    // A new row of a window with Find is read back into its place in the window's order.
    void writeRecord(bool isNew) override;
    // Fixed size, without minimise and maximise buttons; called once the design is set up. The size is
    // the one the load gives the window, fixed as it first shows.
    void fixSize();
    void showEvent(QShowEvent* event) override;

    const RecordDeclaration m_declaration;

private:
    bool m_fixedSize = false;
};
