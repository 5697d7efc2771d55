#pragma once

#include <QDialog>
#include <memory>

class QTimer;
void rtnLogoff();

namespace Ui {
class frmLogoff;
}

// The log-off countdown: shows the notice in gstrMessage, logs off after 30 seconds or on LOGOFF; an
// administrator may switch to another database instead ("Use Local DB", gintAnswer = -1).
class frmLogoff : public QDialog
{
    Q_OBJECT

public:
    ~frmLogoff() override;

    static frmLogoff* instance();
    static bool isLoaded();
    static void unload();
    // Loads the window and shows it modally; gintAnswer tells how it ended.
    static void showModal();

    void cmdLogoff_Click();
    void cmdLocalDB_Click();
    void Timer1_Timer();
    QTimer* Timer1() const { return m_timer; }

protected:
    void closeEvent(QCloseEvent* e) override;
    void reject() override;
    void showEvent(QShowEvent* e) override;

private:
    friend void rtnLogoff();
    frmLogoff();
    void Form_Load();

    std::unique_ptr<Ui::frmLogoff> ui;
    QTimer* m_timer = nullptr;
    bool m_closing = false; // closed by the program itself
};

// The log-off step: closes everything, unloads every window; gintAnswer = 0.
void rtnLogoff();
