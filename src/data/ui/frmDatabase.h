#pragma once

#include <QDialog>
#include <functional>
#include <memory>

namespace Ui {
class frmDatabase;
}

// The database selection window: provider, database name or file, server and login; Make Connection
// opens the main database through BuildConnection. Modal; closes only with a connection open or when
// the user gives up (the previous connection is then put back).
class frmDatabase : public QDialog
{
    Q_OBJECT

public:
    ~frmDatabase() override;

    static frmDatabase* instance();
    static bool isLoaded();
    static void unload();
    // Loads the window and shows it modally; returns when it has closed.
    static void showModal();

    // The file dialog of BROWSE: (parent, initial folder) -> chosen path, empty on Cancel. Tests replace it.
    using FileChooser = std::function<QString(QWidget* parent, const QString& folder)>;
    static void setFileChooser(FileChooser chooser);

    void LoadFields();
    void cmdBrowse_Click();
    void cmdBuildConnection_Click();
    void cmdReturn_Click();

protected:
    void closeEvent(QCloseEvent* e) override;
    void reject() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    frmDatabase();
    void Form_Load();
    void cboDataProvider_Click();
    int selectedProvider() const;
    void focusProviderOrSource();
    QString GetDirectory();

    std::unique_ptr<Ui::frmDatabase> ui;
    int m_provider = 0;     // provider of the current list selection
    QString m_restore;      // connection in use before a failed Make Connection; empty when none
    bool m_closing = false; // set once Cancel lets the window close
};
