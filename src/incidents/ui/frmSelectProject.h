#pragma once

#include <QDialog>
#include <functional>
#include <memory>

namespace Ui {
class frmSelectProject;
}
class QComboBox;

// The modal dialog in which the user picks the product of a by-product incident view. The choice comes
// back in glngProjectID and gstrProjectName; closing without OK leaves glngProjectID as the caller set it.
class frmSelectProject : public QDialog
{
    Q_OBJECT

public:
    explicit frmSelectProject(QWidget* parent = nullptr);
    ~frmSelectProject() override;

    // Sets glngProjectID to 0, hands the dialog the condition and shows it modally.
    static void choose(const QString& condition, QWidget* parent = nullptr);
    // Tests replace the modal showing (the dialog is built and handed over instead of exec()).
    static void setShowHook(std::function<void(frmSelectProject&)> hook);

    void setCondition(const QString& condition);
    // Fills the list; an empty list says so and closes the dialog. False when it closed.
    bool LoadProjects();
    void cmdOkay_Click();
    QComboBox* cboProject() const;

protected:
    void showEvent(QShowEvent* e) override;

private:
    std::unique_ptr<Ui::frmSelectProject> ui;
};
