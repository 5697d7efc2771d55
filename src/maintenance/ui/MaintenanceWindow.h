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
    // Fixed size, without minimise and maximise buttons; called once the design is set up.
    void fixSize();

    const RecordDeclaration m_declaration;
};
