#pragma once

#include "server/LoggedUsers.h"

#include <QDialog>
#include <functional>
#include <memory>

class QTimer;

namespace Ui {
class frmLDBUsers;
}

// Who still holds the main database, refreshed one second after opening and then every four seconds;
// closes by itself once nobody is connected.
class frmLDBUsers : public QDialog
{
    Q_OBJECT

public:
    using Source = std::function<LoggedUsers::Result()>;

    ~frmLDBUsers() override;

    static frmLDBUsers* instance();
    static bool isLoaded();
    // Loads the window on the source and shows it modally unless it closed at load.
    static void showModal(Source source = {});
    // The roster of the live file database in the network directory.
    static Source liveDatabaseSource();

    void DisplayLDBUsers();
    void UnloadLDBUsers();
    void Timer1_Timer();
    QTimer* Timer1() const { return m_timer; }

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    explicit frmLDBUsers(Source source);
    void Form_Load();

    std::unique_ptr<Ui::frmLDBUsers> ui;
    Source m_source;
    QTimer* m_timer = nullptr;
    bool m_unloaded = false;
};
