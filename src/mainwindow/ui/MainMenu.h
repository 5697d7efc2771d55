#pragma once

#include <QMainWindow>
#include <functional>
#include <memory>

class QAction;
class QLabel;
class QMenu;
class QTimer;
class QToolButton;

namespace Ui {
class MainMenu;
}

// The root window. One instance for the run, created hidden by its first use (which runs its Load);
// every task window is opened from its buttons and menus. Other parts of the program reach its members:
// the toolbar pictures imgPicture 0-23, the database labels, the "Use Network Database" check mark,
// Timer1, mnuAutoUpdate and mnuDocuments.
class MainMenu : public QMainWindow
{
    Q_OBJECT

public:
    ~MainMenu() override;

    // The one main window; created hidden with its Load on first use.
    static MainMenu* instance();
    static bool isLoaded();
    // The program's own unloading: the exit sequence does not run.
    static void unload();
    // Lets the connection code, the status test and the lower windows reach the window (labels, check
    // mark, showing it) and the about box.
    static void installHooks();

    QLabel* lblDatabase(int index) const;
    QLabel* imgPicture(int index) const;
    QAction* mnuDatabaseOption(int index) const;
    QAction* mnuAutoUpdate() const;
    QAction* mnuDocuments() const;
    QTimer* Timer1() const { return m_timer1; }

    // Frames, menus and server items by the logged-in user's type.
    void applyLoginRules(int userType);
    void applyActivateRules(int userType);

    void Form_Load();
    void Form_Activate();
    void Timer1_Timer();

    // Commands.
    void mnuMarvolan_Click();
    void mnuLogon_Click();
    void mnuExit_Click();
    void mnuDatabaseChange_Click();
    void mnuServer_Click();
    void mnuAbout_Click();
    void mnuDocuments_Click();

protected:
    bool event(QEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    MainMenu();
    void connectCommands();
    void setToolTipsAndHints();
    void setPictures();
    void addNamedSeparators();
    void applyFramesAndAdmin(int userType);
    void showStatus(const QString& text);
    // Runs open, which shows a window as this one hides, with the input typed meanwhile held for it.
    void openWindow(const std::function<void()>& open);

    std::unique_ptr<Ui::MainMenu> ui;
    QTimer* m_timer1 = nullptr;
    bool m_unloading = false;
    bool m_activating = false;
    bool m_showActivationPending = false;
};
