#pragma once

#include <QDialog>
#include <functional>
#include <memory>

namespace Ui {
class frmSelectRequestor;
}
class QListWidget;

// The modal dialog in which the user picks the requesters, and open, closed or all incidents, for the
// report of incidents by requester. A button leaves its choice in gstrRequestorFilter; closing the dialog
// any other way keeps the previous choice.
class frmSelectRequestor : public QDialog
{
    Q_OBJECT

public:
    explicit frmSelectRequestor(QWidget* parent = nullptr);
    ~frmSelectRequestor() override;

    // Makes this dialog the one the reports show for their requester choice.
    static void install();
    // Shows the dialog modally; true when a button made a choice.
    static bool choose(QWidget* parent = nullptr);
    // Tests replace the modal showing (the dialog is built and handed over instead of exec()).
    static void setShowHook(std::function<void(frmSelectRequestor&)> hook);

    // Fills the list; an empty list says so and closes the dialog. False when it closed.
    bool LoadRequestors();
    // 0 ALL, 1 OPEN, 2 CLOSED Incidents.
    void cmdOkay_Click(int index);
    QListWidget* lstRequestors() const;
    bool chosen() const { return m_chosen; }

protected:
    void showEvent(QShowEvent* e) override;

private:
    std::unique_ptr<Ui::frmSelectRequestor> ui;
    bool m_loaded = false;
    bool m_chosen = false;
};
