#pragma once

#include "framework/ui/RecordWindow.h"

#include <memory>

namespace Ui {
class frmFrameworkTest;
}

// A small record window over the table TestItems, used to drive the framework's whole cycle.
class frmFrameworkTest : public RecordWindow
{
    Q_OBJECT

public:
    explicit frmFrameworkTest(QWidget* parent = nullptr);
    ~frmFrameworkTest() override;
    Ui::frmFrameworkTest& form() { return *ui; }

protected:
    Declaration declaration() const override;
    void DisplayFields() override;
    void UpdateFields(bool isNew) override;
    QWidget* firstField() const override;

private:
    std::unique_ptr<Ui::frmFrameworkTest> ui;
};
