#pragma once

#include <QDialog>
#include <functional>
#include <memory>

namespace Ui {
class frmNewInfo;
}
class QLineEdit;

// The notice that tells a user of type 1 how many more open incidents are assigned to them.
class frmNewInfo : public QDialog
{
    Q_OBJECT

public:
    explicit frmNewInfo(QWidget* parent = nullptr);
    ~frmNewInfo() override;

    // Shows the notice modally with the number of new incidents.
    static void showNotice(long count, QWidget* parent = nullptr);
    // Tests replace the modal showing; the hook gets the dialog ready to be shown.
    static void setShowHook(std::function<void(frmNewInfo&)> hook);
    static bool isShowing();

    QLineEdit* txtNum() const;
    void Form_Activate();

protected:
    void showEvent(QShowEvent* e) override;

private:
    std::unique_ptr<Ui::frmNewInfo> ui;
};
