#pragma once

#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <memory>

namespace Ui {
class frmImport;
}

// The import window: the project database's location, BROWSE, and SAVE/NEXT, which imports the project
// records into the main database (ProjectImport). Single instance; the main window is hidden while it is
// open and shown again by Return.
class frmImport : public QMainWindow
{
    Q_OBJECT

public:
    ~frmImport() override;

    // Loads the window on first use and shows it modeless.
    static frmImport* showWindow(QWidget* mainWindow);
    static frmImport* instance();

    // The file dialog of BROWSE: (parent, starting folder, file name) -> chosen path, empty on Cancel.
    // Tests replace it.
    using FileChooser =
        std::function<QString(QWidget* parent, const QString& folder, const QString& fileName)>;
    static void setFileChooser(FileChooser chooser);

    void rtnUpdate();
    void ValidData();
    // The chosen file's path; empty when the dialog was cancelled.
    QString GetDirectory(const QString& strPath);
    void cmdBrowse_Click();
    void mnuReturn_Click();
    void ToolbarButtonClick(const QString& key);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    frmImport();
    void Form_Load(QWidget* mainWindow);
    void txtFileName_Change();

    std::unique_ptr<Ui::frmImport> ui;
    QPointer<QWidget> m_main;
    bool m_returning = false;
};
