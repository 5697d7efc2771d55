#pragma once

#include <QDialog>
#include <memory>

namespace Ui {
class frmLogin;
}

// The login dialog. Loaded afresh for each showing (the failure count starts at 0), unloaded after a
// successful check. Cancel, the close box and the fourth failed check end the program.
class frmLogin : public QDialog
{
    Q_OBJECT

public:
    ~frmLogin() override;

    static frmLogin* instance();
    static bool isLoaded();
    static void unload();

    int failureCount() const { return m_failures; }
    int helpContextId() const { return m_helpContextId; }
    void setHelpContextId(int id) { m_helpContextId = id; }

    void Form_Load();
    void ValidateLogin();
    void cmdOkay_Click() { ValidateLogin(); }
    void cmdCancel_Click();
    void cmdHelp_Click();

protected:
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    frmLogin();
    void failed();

    std::unique_ptr<Ui::frmLogin> ui;
    int m_failures = 0;
    int m_helpContextId = 0;
    bool m_unloading = false;
};
