#pragma once

#include <QDialog>
#include <memory>

namespace Ui {
class frmAbout;
}

// The about box: program, version and database, copyright and company, the end-user agreement and the
// system-information tool. One instance, built anew at each load; modeless from the main window, modal
// from every other window.
class frmAbout : public QDialog
{
    Q_OBJECT

public:
    ~frmAbout() override;

    static frmAbout* instance();
    static bool isLoaded();
    static void unload();
    // From the main window: modeless. From any other window: modal, returns when closed.
    static void showModeless();
    static void showModal();

    void Form_Load();
    void cmdOkay_Click();
    void cmdEULA_Click();
    void cmdSystem_Click();
    void StartSysInfo();

protected:
    void closeEvent(QCloseEvent* e) override;
    void reject() override;

private:
    frmAbout();
    std::unique_ptr<Ui::frmAbout> ui;
    bool m_unloading = false;
};
