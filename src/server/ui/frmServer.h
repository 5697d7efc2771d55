#pragma once

#include "server/ServerInstallation.h"

#include <QMainWindow>
#include <functional>
#include <memory>

namespace Ui {
class frmServer;
}

// The administrator's server installation window: server directory, setup medium and installation type;
// Save checks them and runs the new installation or the update.
class frmServer : public QMainWindow
{
    Q_OBJECT

public:
    ~frmServer() override;

    static frmServer* instance();
    static bool isLoaded();
    static void unload();
    // Loads the window with the installation type preset (0 new, 1 update); its load hides mainWindow.
    // onReturn runs when the window goes back to the main window. Shown by the caller's show().
    static frmServer* load(QWidget* mainWindow, int option, std::function<void()> onReturn);
    // load() without a main window, then shown.
    static void open(int option, std::function<void()> onReturn);

    void ValidateScreen1();
    void EnableNextButton();
    void Return();
    ServerInstallation& runs() { return *m_runs; }
    QString mstrSourcePath;

protected:
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    frmServer();
    void Form_Load(QWidget* mainWindow);
    void Toolbar1_ButtonClick(const QString& key);
    void fieldGotFocus(QWidget* control);
    void cboSourceDrive_Change();
    void listMedium(const QString& folder);
    void showLists(const QStringList& directories, const QStringList& files);
    void warn(const QString& text, QWidget* focus);
    void setRunning(bool running);

    std::unique_ptr<Ui::frmServer> ui;
    std::unique_ptr<ServerInstallation> m_runs;
    std::function<void()> m_onReturn;
    bool m_loading = false;
    bool m_running = false;
};
